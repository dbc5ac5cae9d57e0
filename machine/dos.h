// The DOS of a .COM program: the interrupts and functions that programs of ours use.
//
//   int 20h          end the program, exit code 0
//   int 21h, AH=00h  end the program, exit code 0
//   int 21h, AH=01h  wait for a key, echo it, return it in AL
//   int 21h, AH=02h  write the character in DL (AL := DL afterwards, as DOS leaves it)
//   int 21h, AH=08h  wait for a key without echo, return it in AL
//   int 21h, AH=09h  write the string at DS:DX up to "$"
//   int 21h, AH=4Ch  end the program with the exit code in AL
//   int 0            the divide fault: "Divide overflow" and a line end, then the end
//
// Any other interrupt or function stops the program as unsupported.
#pragma once

#include "state.h"

namespace machine::dos {

// Whether the DOS layer takes this interrupt (else it stops the run before the instruction).
bool serves(uint8_t number);

// Serves an interrupt whose return frame (FLAGS, CS, IP) is on the stack already; returns
// when the program goes on (the caller returns as iret does), or throws Stopped.
void serve(Computer::State &s, uint8_t number);

} // namespace machine::dos
