// The console of a run as the machine's DOS layer sees it: the bytes it writes and the keys it
// reads, through comrun's console. The DOS itself is the machine library's (machine/dos.h).
#pragma once

#include "console.h"
#include "machine.h"

class Dos : public InterruptHandler {
  public:
    explicit Dos(Console &console) : console_(console) {}
    Console &console() override { return console_; }

  private:
    Console &console_;
};
