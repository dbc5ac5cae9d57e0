#include "diagnostics/warnings.h"

#include "diagnostics/report.h"
#include "driver/driver.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "scanner/lineunits.h"
#include "scanner/scanner.h"
#include "scanner/tokenfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

bool warningsWanted;
LARGE_TABLE Usage usage;
LARGE_TABLE WarningList warningList;

namespace {

Warning *newWarning() {
    if (warningList.count == warningCapacity) {
        ++warningList.dropped;
        return nullptr;
    }
    Warning &w = warningList.list[warningList.count++];
    w = Warning{};
    w.tokenIndex = -1;
    return &w;
}

void setText(Warning &w, const char *format, va_list args) {
    int n = std::vsnprintf(w.text.text, sizeof w.text.text, format, args);
    w.text.length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof w.text.text - 1);
}

[[gnu::format(printf, 3, 4)]] void warnAtColumn(int64_t line, size_t pos, const char *format, ...) {
    Warning *w = newWarning();
    if (!w) return;
    w->line = line;
    w->column = columnOf(lineCopy, lineCopyLength, pos);
    w->lineKnown = true;
    w->lineTextLength = lineShownLength;
    std::memcpy(w->lineText, lineShown, lineShownLength);
    va_list args;
    va_start(args, format);
    setText(*w, format, args);
    va_end(args);
}

const char *nameOf(uint8_t identifier) {
    return tables.IdentifierTable[identifier].name;
}

// The variables: declared and never used, or used and never given a value.
// A program must declare a variable even when it uses none: then the one it declares is no
// mistake.
void warnAboutVariables() {
    bool anyUsed = false;
    for (int i = 1; i <= tables.identifierCount; ++i)
        if (usage.declared[i] >= 0 && usage.flags[i] != 0) anyUsed = true;
    for (int i = 1; i <= tables.identifierCount; ++i) {
        auto id = static_cast<uint8_t>(i);
        if (tables.IdentifierTable[i].typeCode == typeNone || usage.declared[i] < 0) continue;
        if (usage.flags[i] == 0 && anyUsed)
            warnAt(usage.declared[i], "переменная %s объявлена, но нигде не используется",
                   nameOf(id));
        else if (usage.flags[i] == usageRead)
            warnAt(usage.firstRead[i],
                   "переменной %s нигде не присваивается значение: она всегда равна 0", nameOf(id));
    }
}

bool isWordByte(char c) {
    auto b = static_cast<uint8_t>(c);
    return isLetterChar(b) || isDigitChar(b);
}

// Whether the code of the line before byte `semicolon` ends with the word endif.
bool endifBefore(size_t semicolon) {
    size_t end = semicolon;
    while (end > 0 && lineCopy[end - 1] == ' ') --end;
    if (end < 5 || std::memcmp(lineCopy + end - 5, "endif", 5) != 0) return false;
    return end == 5 || !isWordByte(lineCopy[end - 6]);
}

// Where the character at byte pos of lineCopy stands in the line as written: a UTF-8 line is
// scanned in code page 866, a byte for each of its characters.
size_t shownOffset(size_t pos) {
    if (lineShown == lineCopy) return pos;
    size_t at = 0;
    for (size_t k = 0; k < pos && at < lineShownLength; ++k) {
        int n = utf8CharLength(lineShown + at, lineShownLength - at);
        at += n > 0 ? static_cast<size_t>(n) : 1;
    }
    return at;
}

// The code at the start of a comment (at byte `at` of lineCopy, n bytes), up to its own ";"
// included, as written and in UTF-8 (a line in code page 866 is shown in it); a long one is
// cut at a character, so that the message keeps its end.
struct Quoted {
    char text[100];
    int length;
};
Quoted quoteCode(size_t at, size_t n) {
    size_t end = 0;
    LineUnits units;
    startUnits(units, lineCopy + at, n);
    for (LineUnit u; nextUnit(units, u);) end = u.end;
    size_t from = shownOffset(at), to = shownOffset(at + end);
    Quoted q{{}, 0};
    bool utf8 = isValidUtf8(lineShown, lineShownLength);
    for (size_t i = from; i < to;) {
        char c[4];
        int k = 1;
        c[0] = lineShown[i];
        if (utf8) {
            k = std::max(utf8CharLength(lineShown + i, to - i), 1);
            std::memcpy(c, lineShown + i, static_cast<size_t>(k));
        } else {
            k = encodeUtf8(cp866ToUnicode(static_cast<uint8_t>(lineShown[i])), c);
        }
        if (q.length + k > static_cast<int>(sizeof q.text) - 3) {
            std::memcpy(q.text + q.length, "…", 3); // a long statement ends in an ellipsis
            q.length += 3;
            break;
        }
        std::memcpy(q.text + q.length, c, static_cast<size_t>(k));
        q.length += k;
        i += utf8 ? static_cast<size_t>(k) : 1;
    }
    return q;
}

// The else at the start of a comment stands alone, as the word that opens a branch does, or
// before a statement or a ";": not the first word of a sentence such as "else nothing".
bool elseAlone(const char *text, size_t n) {
    size_t at = 4; // past "else"
    while (at < n && text[at] == ' ') ++at;
    if (at == n || text[at] == ';') return true;
    return commentCode(text + at, n - at) == CommentCode::statement &&
           commentIsStatement(text + at, n - at);
}

// Pass 1 at a comment: the rest of a line after ";" is never compiled, so what reads as a
// declaration or a statement there (or as the else of an if just closed) is surely not meant
// as a comment.
void watchComment(size_t semicolon) {
    size_t at = semicolon + 1;
    if (!commentMayHoldCode(lineCopy + at, lineCopyLength - at)) return;
    while (at < lineCopyLength && lineCopy[at] == ' ') ++at;
    size_t end = lineCopyLength;
    while (end > at && lineCopy[end - 1] == ' ') --end;
    if (at == end) return;
    const char *text = lineCopy + at;
    size_t n = end - at;
    CommentCode code = commentCode(text, n);
    if (code == CommentCode::elsePart && endifBefore(semicolon) && elseAlone(text, n)) {
        warnAtColumn(sourceLineNumber, at,
                     "else после «endif;» в той же строке — это комментарий: ветка else не "
                     "компилируется, перенесите её на следующую строку");
    } else if (!endvarSeen && commentIsDeclaration(text, n)) {
        Quoted quoted = quoteCode(at, n);
        warnAtColumn(sourceLineNumber, at,
                     "«%.*s» стоит после ; в той же строке — это комментарий, объявление не "
                     "действует; перенесите его на следующую строку",
                     quoted.length, quoted.text);
    } else if (code == CommentCode::statement && commentIsStatement(text, n)) {
        Quoted quoted = quoteCode(at, n);
        warnAtColumn(sourceLineNumber, at,
                     "«%.*s» стоит после ; в той же строке — это комментарий, он не выполнится; "
                     "перенесите его на следующую строку",
                     quoted.length, quoted.text);
    }
}

struct WarningSearch {
    int64_t tokens;
    int next; // warnings are searched in the order of their tokens
    int order[warningCapacity];
    int ordered;
};
WarningSearch ws;

bool visitLine(void *) {
    LineUnits units;
    startUnits(units, lineCopy, lineCopyLength);
    LineUnit unit;
    while (nextUnit(units, unit)) {
        for (int k = 0; k < tokensOfUnit(unit); ++k, ++ws.tokens) {
            while (ws.next < ws.ordered &&
                   warningList.list[ws.order[ws.next]].tokenIndex == ws.tokens) {
                Warning &w = warningList.list[ws.order[ws.next++]];
                w.line = sourceLineNumber;
                w.column =
                    columnOf(lineCopy, lineCopyLength, tokenStartInUnit(unit, k, lineCopyLength));
                w.lineKnown = true;
                w.lineTextLength = lineShownLength;
                std::memcpy(w.lineText, lineShown, lineShownLength);
            }
        }
    }
    return ws.next == ws.ordered; // every warning has its place
}

} // namespace

// A run without warnings notes nothing and reads none of it: only the flag is written.
void resetWarnings(bool wanted) {
    warningsWanted = wanted;
    commentWatcher = wanted ? watchComment : nullptr;
    if (!wanted) return;
    warningList.count = warningList.dropped = 0;
    usage = Usage{};
    usage.literalAt = -1;
    std::fill(std::begin(usage.declared), std::end(usage.declared), -1);
}

void warnAt(int64_t tokenIndex, const char *format, ...) {
    if (!warningsWanted) return;
    Warning *w = newWarning();
    if (!w) return;
    w->tokenIndex = tokenIndex;
    va_list args;
    va_start(args, format);
    setText(*w, format, args);
    va_end(args);
}

[[gnu::noinline]] void noteReadSlow(uint8_t identifier) {
    if (usage.flags[identifier] & usageRead) return;
    usage.firstRead[identifier] = currentTokenIndex();
    usage.flags[identifier] |= usageRead;
    // It reads a word at address 0000h, the start of the program's own segment.
    if (tables.IdentifierTable[identifier].typeCode == typeNone)
        warnAt(usage.firstRead[identifier], "имя %s не объявлено в разделе var",
               nameOf(identifier));
}

void noteDeclared(uint8_t identifier) {
    if (warningsWanted && usage.declared[identifier] < 0)
        usage.declared[identifier] = currentTokenIndex();
}

void noteArrayLength(uint8_t identifier, int64_t elements) {
    if (warningsWanted) usage.arrayLength[identifier] = elements;
}

bool loneLiteral(int64_t open, Literal &literal) {
    if (currentTokenIndex() != open + 2 || usage.literalAt != open + 1) return false;
    literal.value = usage.literalValue;
    literal.isChar = usage.literalIsChar;
    if (!literal.isChar) {
        std::snprintf(literal.text, sizeof literal.text, "%lld",
                      static_cast<long long>(literal.value));
        return true;
    }
    // The character in code page 866, shown in UTF-8 between its quotes.
    literal.text[0] = '\'';
    int n = encodeUtf8(cp866ToUnicode(static_cast<uint8_t>(literal.value)), literal.text + 1);
    literal.text[1 + n] = '\'';
    literal.text[2 + n] = '\0';
    return true;
}

void collectWarnings() {
    warnAboutVariables();
    ws = WarningSearch{};
    for (int i = 0; i < warningList.count; ++i)
        if (warningList.list[i].tokenIndex >= 0) ws.order[ws.ordered++] = i;
    std::stable_sort(ws.order, ws.order + ws.ordered, [](int a, int b) {
        return warningList.list[a].tokenIndex < warningList.list[b].tokenIndex;
    });
    if (ws.ordered > 0) rereadSource(visitLine, nullptr);
    std::stable_sort(warningList.list, warningList.list + warningList.count,
                     [](const Warning &a, const Warning &b) {
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
}

void writeWarnings() {
    for (int i = 0; i < warningList.count; ++i) {
        const Warning &w = warningList.list[i];
        if (w.line == 0) continue; // its place was not found again: the source has changed
        writeWarning(w.line, w.column, w.text, w.lineKnown ? w.lineText : nullptr,
                     w.lineTextLength);
    }
    if (warningList.dropped == 0) return;
    Hint more{};
    int n = std::snprintf(more.text, sizeof more.text,
                          "ещё предупреждений, которые здесь не показаны: %d", warningList.dropped);
    more.length = static_cast<size_t>(n);
    writeWarning(0, 0, more, nullptr, 0);
}
