// What a tool knows of a compiled program from the recording of its compile: the variables
// with their names, types and places, the string literals, the statement of each source line.
#pragma once
#include "codegen/recorder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Variable {
    std::string name;
    uint8_t type;     // TypeCode
    uint16_t address; // of the variable or of the array's first element
    uint16_t size;    // bytes
    bool isArray;
    uint16_t length() const { return static_cast<uint16_t>(size / 2); } // elements of an array
};

struct StringLiteral {
    uint16_t address; // of the first character; the "$" follows the last one
    std::string text; // the bytes of the image
};

// In address order. A variable's size is what the declarations gave it: up to the next
// variable's place, or the end of the variable area.
std::vector<Variable> variablesOf(const Recording &rec);
std::vector<StringLiteral> stringsOf(const Recording &rec);
// Image offset of the first statement's code: the end of the data.
uint16_t codeStartOf(const Recording &rec);

const char *typeName(uint8_t type);
// "word", "array [10] of byte"
std::string declaredType(const Variable &v);
// A value as its variable's type shows it: 120, -5, 'д'.
std::string formatValue(uint8_t type, uint16_t word);

// The variable whose bytes hold `address`, or null.
const Variable *variableAt(const std::vector<Variable> &vars, uint16_t address);
const Variable *variableNamed(const std::vector<Variable> &vars, const std::string &name);

// The text of line n (from 1) as shown to a reader, blanks at both ends dropped; "" outside.
std::string lineText(const Recording &rec, int n);
// The statement of line n: its text up to the ";" that ends it (the rest is a comment).
std::string statementText(const Recording &rec, int n);

// The image offsets where code of line n begins: one per mark of that line.
std::vector<uint16_t> positionsOfLine(const Recording &rec, int n);
