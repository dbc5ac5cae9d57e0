/*
 * Cuts one source line into units and judges from them whether a comment's text reads like code. A
 * caller sets up a LineUnits with startUnits and calls nextUnit until it returns false; the
 * position lives in that struct, which points into the caller's text, so the text must outlive it.
 * commentCode looks at no more than the first three units, while commentIsDeclaration and
 * commentIsStatement gather up to 16 in a CommentUnits and match them by index.
 */
#include "scanner/lineunits.h"

#include "driver/tables/tables.h"

#include <cstring>

namespace {

uint8_t at(const LineUnits &u, size_t i) {
    // The cast keeps a byte of 80h or more from becoming a negative index into charClassOf where
    // char is signed.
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
    // The unit is overwritten even for a character that is passed over, so after a false return
    // its contents mean nothing.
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
                // The character after the quote is taken unseen, so the semicolon in ';' opens no
                // comment. With the closing quote the unit is three characters long, without it
                // two, and a quote that ends the line stands alone.
                unit.end = start + 1 < u.length ? start + 2 : start + 1;
                if (unit.end < u.length && at(u, unit.end) == '\'') ++unit.end;
            } else if (c == '"') {
                unit.kind = UnitKind::stringLiteral;
                size_t i = start + 1;
                while (i < u.length && at(u, i) != '"') ++i;
                // For "ab" with both quotes close is 3 and end is 4; cut off after the b, close is
                // 2 and end is 3. A lone quote at the line's end gets close equal to start.
                unit.close = i < u.length ? i : u.length - 1;
                unit.end = i < u.length ? i + 1 : u.length;
            } else if (c == ';') {
                unit.kind = UnitKind::semicolon;
                // The semicolon is still returned as a unit; the next call sees the flag and
                // returns false.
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

namespace {

bool unitIsWord(const char *text, const LineUnit &u, const char *word) {
    size_t n = u.end - u.start;
    // The lengths are compared first, so "end" does not match the front of "endif" and memcmp
    // stays inside both texts.
    return u.kind == UnitKind::word && std::strlen(word) == n &&
           std::memcmp(text + u.start, word, n) == 0;
}

} // namespace

CommentCode commentCode(const char *text, size_t n) {
    LineUnits units;
    startUnits(units, text, n);
    LineUnit first, second{}, third{};
    if (!nextUnit(units, first) || first.kind != UnitKind::word) return CommentCode::none;
    bool hasSecond = nextUnit(units, second);
    bool hasThird = hasSecond && nextUnit(units, third);
    auto symbolIs = [&](const LineUnit &u, char c) {
        // nextUnit gives a semicolon its own kind, so both kinds are accepted here; otherwise
        // "end;" would not count as a closer.
        return (u.kind == UnitKind::symbol || u.kind == UnitKind::semicolon) && text[u.start] == c;
    };
    auto statementIf = [](bool is) { return is ? CommentCode::statement : CommentCode::none; };
    for (const char *closer : {"end", "endfor", "endif", "endelse", "endcase", "endc"})
        if (unitIsWord(text, first, closer))
            return !hasSecond || symbolIs(second, ';') ? CommentCode::closer : CommentCode::none;
    for (const char *call : {"write", "writeln", "read"})
        if (unitIsWord(text, first, call)) return statementIf(hasSecond && symbolIs(second, '('));
    if (unitIsWord(text, first, "equal")) return statementIf(hasSecond && symbolIs(second, ':'));
    if (unitIsWord(text, first, "if")) return statementIf(hasSecond && symbolIs(second, '{'));
    if (unitIsWord(text, first, "for"))
        return statementIf(hasThird && second.kind == UnitKind::word && symbolIs(third, '='));
    if (unitIsWord(text, first, "case"))
        return statementIf(hasThird && second.kind == UnitKind::word &&
                           unitIsWord(text, third, "of"));
    if (unitIsWord(text, first, "else")) return CommentCode::elsePart;
    return CommentCode::none;
}

namespace {

// The units of a comment as a statement would give them, up to the comment's own ";" or end.
struct CommentUnits {
    const char *text;
    LineUnit unit[16];
    int count;
    bool symbol(int i, char c) const {
        // The index is checked against count first, so callers may ask about a unit past the last
        // one and get false.
        return i < count && (unit[i].kind == UnitKind::symbol) && text[unit[i].start] == c;
    }
    bool word(int i, const char *w) const { return i < count && unitIsWord(text, unit[i], w); }
    bool anyWord(int i) const { return i < count && unit[i].kind == UnitKind::word; }
};

// From "{" at i: the unit after its matching "}", or -1.
int afterBraces(const CommentUnits &c, int i) {
    if (!c.symbol(i, '{')) return -1;
    // For { { a } } from unit 0 the depth goes 1, 2, 1, 0 and the result is 5. That may equal
    // count, when nothing follows the braces.
    for (int depth = 0; i < c.count; ++i) {
        if (c.symbol(i, '{')) ++depth;
        if (c.symbol(i, '}') && --depth == 0) return i + 1;
    }
    return -1;
}

// The units of the comment up to its own ";": false when there are too many for a statement.
bool commentUnits(CommentUnits &c, size_t n) {
    LineUnits units;
    startUnits(units, c.text, n);
    LineUnit u;
    while (c.count < 16 && nextUnit(units, u) && u.kind != UnitKind::semicolon)
        c.unit[c.count++] = u;
    // A full array is still acceptable if the text ends there or a semicolon comes next; a
    // seventeenth unit of another kind makes the result false.
    return c.count < 16 || !nextUnit(units, u) || u.kind == UnitKind::semicolon;
}

bool isTypeName(const CommentUnits &c, int i) {
    return c.word(i, "byte") || c.word(i, "word") || c.word(i, "integer") || c.word(i, "char");
}

} // namespace

bool commentIsDeclaration(const char *text, size_t n) {
    CommentUnits c{text, {}, 0};
    if (!commentUnits(c, n) || !c.anyWord(0) || !c.symbol(1, ':')) return false;
    if (isTypeName(c, 2)) return c.count == 3;
    // "b : array [10] of integer" gives exactly eight units, with the number at 4 and the type at
    // 7.
    return c.word(2, "array") && c.symbol(3, '[') && c.count == 8 &&
           c.unit[4].kind == UnitKind::number && c.symbol(5, ']') && c.word(6, "of") &&
           isTypeName(c, 7);
}

bool commentIsStatement(const char *text, size_t n) {
    CommentUnits c{text, {}, 0};
    if (!commentUnits(c, n)) return false;
    int last = c.count; // the statement must take every unit
    if (c.word(0, "write") || c.word(0, "writeln")) {
        if (!c.symbol(1, '(')) return false;
        // A string literal is one unit, so its ")" is expected at 3; a braced argument puts it
        // wherever afterBraces ends, and -1 fails the test below.
        int i = c.count > 2 && c.unit[2].kind == UnitKind::stringLiteral ? 3 : afterBraces(c, 2);
        return i > 0 && c.symbol(i, ')') && i + 1 == last;
    }
    if (c.word(0, "read")) return c.symbol(1, '(') && c.anyWord(2) && c.symbol(3, ')') && last == 4;
    if (c.word(0, "equal")) {
        if (!c.symbol(1, ':') || !c.anyWord(2)) return false;
        int i = 3;
        if (c.symbol(i, '[')) {
            // In "equal:x[{1}],{2}" the index starts at unit 4 and afterBraces gives 7, the "]".
            // The comma is then unit 8, and the value's braces end at 12, which equals last.
            i = afterBraces(c, i + 1);
            if (i < 0 || !c.symbol(i, ']')) return false;
            ++i;
        }
        if (!c.symbol(i, ',')) return false;
        return afterBraces(c, i + 1) == last;
    }
    if (c.word(0, "if")) return afterBraces(c, 1) > 0 && c.word(last - 1, "then");
    if (c.word(0, "for"))
        return c.anyWord(1) && c.symbol(2, '=') && c.symbol(3, '{') && c.word(last - 1, "do");
    if (c.word(0, "case")) return c.anyWord(1) && c.word(2, "of") && last == 3;
    return false;
}
