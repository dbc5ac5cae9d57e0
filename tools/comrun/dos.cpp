/*
 * Passes on one key from comrun's console as the machine library's own Key, keeping the code and
 * matching the status name by name rather than by value.
 */
#include "dos.h"

machine::Key Dos::takeKey() {
    Key key = console_.takeKey();
    machine::Key out;
    out.code = key.code;
    switch (key.status) {
    case Key::Status::Ok:
        out.status = machine::Key::Status::Ok;
        break;
    case Key::Status::Ended:
        out.status = machine::Key::Status::Ended;
        break;
    case Key::Status::Interrupted:
        out.status = machine::Key::Status::Interrupted;
        break;
    case Key::Status::OutputFailed:
        out.status = machine::Key::Status::OutputFailed;
        break;
    }
    return out;
}
