// The numbered messages of the compiler, in code page 866.
#pragma once
#include "platform/codepage.h"

constexpr int messageCount = 33;
extern const Cp866Text MessageTable[messageCount];
extern const Cp866Text errorWord;      // "Ошибка " ahead of the number
extern const Cp866Text errorSeparator; // " : " behind it
