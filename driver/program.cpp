/*
 * Derives from a compile's recording what the tools show of a program: its variables, string
 * literals, types and values, and the text and code places of a source line. variablesOf builds
 * the sorted list that variableAt and variableNamed search; they return pointers into that list,
 * so it must outlive them and stay unchanged. Variables and strings carry addresses as the program
 * sees them, while codeStartOf and positionsOfLine give image offsets.
 */
#include "driver/program.h"

#include "codegen/image.h"
#include "driver/showtext.h"

#include <algorithm>
#include <cstdio>

std::vector<Variable> variablesOf(const Recording &rec) {
    const Tables &t = rec.tables;
    std::vector<Variable> vars;
    for (int i = 1; i <= t.identifierCount; ++i) {
        const IdentifierRecord &id = t.IdentifierTable[i];
        if (id.typeCode == typeNone) continue;
        vars.push_back(Variable{std::string(id.name, id.nameLength), id.typeCode,
                                t.VarAddressTable[i], 0, id.isArray == 1});
    }
    // Stability keeps names at one address in table order, and the size step below relies on it:
    // the empty array has to come before the neighbour that owns the bytes.
    std::stable_sort(vars.begin(), vars.end(),
                     [](const Variable &a, const Variable &b) { return a.address < b.address; });
    // Summed in 32 bits so that an area ending at the top of the 16-bit range does not wrap to a
    // small number.
    uint32_t areaEnd = variableAreaStart + uint32_t{t.varAreaSize};
    for (size_t i = 0; i < vars.size(); ++i) {
        uint32_t end = areaEnd;
        for (size_t k = i + 1; k < vars.size(); ++k)
            if (vars[k].address > vars[i].address) {
                // The next higher address ends the variable: places 0120h, 0122h and 012Ah with
                // the area ending at 012Ch give sizes 2, 8 and 2.
                end = vars[k].address;
                break;
            }
        // Two names at one place (an array of no elements before its neighbour) share it.
        if (i + 1 < vars.size() && vars[i + 1].address == vars[i].address && vars[i].isArray)
            end = vars[i].address;
        vars[i].size = static_cast<uint16_t>(end > vars[i].address ? end - vars[i].address : 0);
    }
    return vars;
}

std::vector<StringLiteral> stringsOf(const Recording &rec) {
    std::vector<StringLiteral> strings;
    const Tables &t = rec.tables;
    for (int i = 1; i <= t.stringCount; ++i)
        strings.push_back(StringLiteral{
            t.StringAddressTable[i], std::string(t.StringTable[i].text, t.StringTable[i].length)});
    return strings;
}

uint16_t codeStartOf(const Recording &rec) {
    return static_cast<uint16_t>(prologueSize + rec.tables.varAreaSize + rec.tables.stringAreaSize +
                                 1);
}

const char *typeName(uint8_t type) {
    switch (type) {
    case typeByte:
        return "byte";
    case typeInteger:
        return "integer";
    case typeWord:
        return "word";
    case typeChar:
        return "char";
    }
    return "?";
}

std::string declaredType(const Variable &v) {
    if (!v.isArray) return typeName(v.type);
    return "array [" + std::to_string(v.length()) + "] of " + typeName(v.type);
}

std::string formatValue(uint8_t type, uint16_t word) {
    // The same 16 bits are read as signed here: FFFBh gives -5, where a word gives 65531.
    if (type == typeInteger) return std::to_string(static_cast<int16_t>(word));
    // A char variable holding a control code, 7Fh or more than one byte can hold is shown as a
    // number instead.
    if (type == typeChar && word >= 0x20 && word <= 0xFF && word != 0x7F) {
        std::string out = "'";
        appendCharacter(out, static_cast<uint8_t>(word));
        return out + "'";
    }
    return std::to_string(word);
}

const Variable *variableAt(const std::vector<Variable> &vars, uint16_t address) {
    // The end is exclusive, so a variable of size 0 is never found and the neighbour sharing its
    // address is.
    for (const Variable &v : vars)
        if (address >= v.address && address - v.address < v.size) return &v;
    return nullptr;
}

const Variable *variableNamed(const std::vector<Variable> &vars, const std::string &name) {
    for (const Variable &v : vars)
        if (v.name == name) return &v;
    return nullptr;
}

std::string lineText(const Recording &rec, int n) {
    if (n < 1 || static_cast<size_t>(n) > rec.lines.size()) return "";
    std::string text = shownSourceText(rec.lines[static_cast<size_t>(n) - 1].text);
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string statementText(const Recording &rec, int n) {
    std::string text = lineText(rec, n);
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Literals are tested before quotes and semicolons, so '"' does not open a string and ';'
        // does not end the statement.
        if (!inString && text[i] == '\'' && i + 2 < text.size() && text[i + 2] == '\'') {
            i += 2; // a character literal, perhaps ';'
            continue;
        }
        if (text[i] == '"') inString = !inString;
        if (text[i] == ';' && !inString) return text.substr(0, i + 1);
    }
    return text;
}

std::vector<uint16_t> positionsOfLine(const Recording &rec, int n) {
    std::vector<uint16_t> positions;
    // Marks that produced no bytes are left out, since their position is where the next code
    // begins.
    for (size_t i = 0; i < rec.marks.size(); ++i)
        if (rec.lineOfToken(rec.marks[i].token) == n && rec.markEnd(i) > rec.marks[i].position)
            positions.push_back(rec.marks[i].position);
    return positions;
}
