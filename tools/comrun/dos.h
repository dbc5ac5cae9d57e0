// The small DOS of a run: the interrupts and functions that .COM programs of ours use.
//
//   int 20h          end the program, exit code 0
//   int 21h, AH=00h  end the program, exit code 0
//   int 21h, AH=01h  wait for a key, echo it, return it in AL
//   int 21h, AH=02h  write the character in DL (AL := DL afterwards, as DOS leaves it)
//   int 21h, AH=08h  wait for a key without echo, return it in AL
//   int 21h, AH=09h  write the string at DS:DX up to "$"
//   int 21h, AH=4Ch  end the program with the exit code in AL
//   int 0            divide overflow: "Divide overflow" and a line end, then the end
//
// Anything else stops the program with a message that names it.
#pragma once

#include "console.h"
#include "machine.h"

class Dos : public InterruptHandler {
  public:
    explicit Dos(Console &console) : console_(console) {}
    void onInterrupt(Machine &machine, uint8_t number) override;

  private:
    void callFunction(Machine &machine, Address site);
    void readKey(Machine &machine, Address site, bool echo);
    void writeCharacter(Machine &machine, Address site);
    void writeString(Machine &machine, Address site);
    void divideOverflow(Machine &machine, Address site);
    bool put(Machine &machine, uint8_t byte);

    Console &console_;
};
