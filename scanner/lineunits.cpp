#include "scanner/lineunits.h"

#include "driver/tables/tables.h"

namespace {

uint8_t at(const LineUnits &u, size_t i) {
    return static_cast<uint8_t>(u.text[i]);
}

size_t skipWhile(const LineUnits &u, size_t i, bool (*keep)(uint8_t)) {
    while (i < u.length && keep(at(u, i))) ++i;
    return i;
}

bool isWordChar(uint8_t c) {
    return isLetterChar(c) || isDigitChar(c);
}

} // namespace

void startUnits(LineUnits &units, const char *text, size_t length) {
    units = LineUnits{text, length, 0, false};
}

// Blanks part the units; a character of no class (which pass 1 refuses) is passed over.
bool nextUnit(LineUnits &u, LineUnit &unit) {
    while (!u.inComment && u.at < u.length) {
        size_t start = u.at;
        uint8_t c = at(u, start);
        unit = LineUnit{UnitKind::symbol, start, start + 1, start};
        switch (charClassOf[c]) {
        case classDigit:
            unit.kind = UnitKind::number;
            unit.end = skipWhile(u, start, isDigitChar);
            break;
        case classLetter:
            unit.kind = UnitKind::word;
            unit.end = skipWhile(u, start, isWordChar);
            break;
        case classSymbol:
            if (c == '\'') {
                // quote, any character, quote
                unit.kind = UnitKind::charLiteral;
                unit.end = start + 1 < u.length ? start + 2 : start + 1;
                if (unit.end < u.length && at(u, unit.end) == '\'') ++unit.end;
            } else if (c == '"') {
                unit.kind = UnitKind::stringLiteral;
                size_t i = start + 1;
                while (i < u.length && at(u, i) != '"') ++i;
                unit.close = i < u.length ? i : u.length - 1;
                unit.end = i < u.length ? i + 1 : u.length;
            } else if (c == ';') {
                unit.kind = UnitKind::semicolon;
                u.inComment = true;
            }
            break;
        default:
            ++u.at;
            continue;
        }
        u.at = unit.end;
        return true;
    }
    return false;
}

int tokensOfUnit(const LineUnit &unit) {
    return unit.kind == UnitKind::stringLiteral ? 3 : 1;
}

size_t tokenStartInUnit(const LineUnit &unit, int k, size_t lineLength) {
    if (unit.kind != UnitKind::stringLiteral || k == 0) return unit.start;
    if (k == 2) return unit.close;
    // The text of an empty literal that ends its line begins past it: its quote stands for it.
    return unit.start + 1 < lineLength ? unit.start + 1 : unit.start;
}
