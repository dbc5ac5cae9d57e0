// What the machine's DOS talks to: a screen that takes bytes and a keyboard that hands out
// keys. The machine does no input or output of its own; comrun, a debugger and the browser
// each give it a console of theirs.
#pragma once

#include <cstdint>

namespace machine {

struct Key {
    enum class Status {
        Ok,           // code holds the key
        Waiting,      // no key yet: the machine stops before the instruction that asked, to
                      // be run again once a key is there
        Ended,        // no key will come
        Interrupted,  // the wait was broken off (a signal); the machine stops
        OutputFailed, // the console could not write while it waited (an echo, a flush)
    };
    Status status = Status::Ok;
    uint8_t code = 0;
};

class Console {
  public:
    virtual ~Console() = default;
    // One byte of program output, code page 866 as the program wrote it; false when it cannot
    // be written.
    virtual bool put(uint8_t byte) = 0;
    virtual Key takeKey() = 0;
};

} // namespace machine
