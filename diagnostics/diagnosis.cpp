#include "diagnostics/diagnosis.h"

#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "driver/driver.h"
#include "platform/codepage.h"
#include "platform/memory.h"
#include "scanner/lineunits.h"
#include "scanner/scanner.h"
#include "scanner/tokenfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

LARGE_TABLE Diagnosis diagnosis;

namespace {

Diagnosis &d = diagnosis;

// ---- hints ---------------------------------------------------------------------------------

[[gnu::format(printf, 1, 2)]] void addHint(const char *format, ...) {
    if (d.hintCount == hintCapacity) return;
    Hint &h = d.hints[d.hintCount++];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(h.text, sizeof h.text, format, args);
    va_end(args);
    h.length = n < 0 ? 0 : static_cast<size_t>(n) < sizeof h.text ? n : sizeof h.text - 1;
}

const char *typeName(uint8_t type) {
    static const char *const names[] = {"без типа", "byte", "integer", "word", "char"};
    return type <= typeChar ? names[type] : "без типа";
}

const char *nameOf(uint8_t identifier) {
    return tables.IdentifierTable[identifier].name;
}

bool isUndeclared(uint8_t identifier) {
    return identifier != 0 && tables.IdentifierTable[identifier].typeCode == typeNone;
}

int keywordOf(const char *word, size_t n) {
    for (int k = 1; k <= keywordCount; ++k)
        if (std::strlen(KeywordTable[k]) == n && std::memcmp(KeywordTable[k], word, n) == 0)
            return k;
    return 0;
}

// ---- the character at fault ----------------------------------------------------------------

// The code point and byte length of the source character at pos, read as the line is shown.
// A UTF-8 line of the source is scanned in code page 866 (lineCopy): its text is read as
// that, whatever its bytes would make as UTF-8.
bool isUtf8Text(const char *text, size_t n) {
    bool inScannedLine =
        lineShown != lineCopy && text >= lineCopy && text <= lineCopy + lineCopyLength;
    return !inScannedLine && isValidUtf8(text, n);
}

uint32_t sourceChar(const char *text, size_t n, size_t pos, size_t &length) {
    length = 1;
    auto lead = static_cast<uint8_t>(text[pos]);
    if (lead < 0x80 || !isUtf8Text(text, n)) return cp866ToUnicode(lead);
    int charLength = utf8CharLength(text + pos, n - pos);
    length = static_cast<size_t>(charLength);
    return utf8CodePoint(text + pos, charLength);
}

// Text of the scanned line (lineCopy) as a hint shows it, in UTF-8: a line scanned in code page
// 866 by its characters, or a line of code page 866, is converted; a UTF-8 line taken byte for
// byte is copied. Stops at a whole character when out is full; returns the bytes written.
size_t scannedTextAsUtf8(const char *text, size_t n, char *out, size_t capacity) {
    bool asWritten = lineShown == lineCopy && isValidUtf8(lineCopy, lineCopyLength);
    size_t used = 0;
    for (size_t i = 0; i < n;) {
        char c[4];
        size_t k = 1, step = 1;
        if (asWritten) {
            int length = utf8CharLength(text + i, n - i);
            k = step = length > 0 ? static_cast<size_t>(length) : 1;
            std::memcpy(c, text + i, k);
        } else {
            k = static_cast<size_t>(encodeUtf8(cp866ToUnicode(static_cast<uint8_t>(text[i])), c));
        }
        if (used + k > capacity) break;
        std::memcpy(out + used, c, k);
        used += k;
        i += step;
    }
    return used;
}

// A character as the hint shows it between « and »: a control character by its picture.
void utf8Of(uint32_t cp, char *out) {
    if (cp < 0x20) cp += 0x2400;
    if (cp == 0x7F) cp = 0x2421;
    out[encodeUtf8(cp, out)] = '\0';
}

// Russian letters that look like Latin ones, and those Latin letters.
char latinLookalike(uint32_t cp) {
    static const struct {
        uint32_t cyrillic;
        char latin;
    } pairs[] = {{0x430, 'a'}, {0x435, 'e'}, {0x43E, 'o'}, {0x440, 'p'}, {0x441, 'c'},
                 {0x443, 'y'}, {0x445, 'x'}, {0x43A, 'k'}, {0x410, 'A'}, {0x415, 'E'},
                 {0x41E, 'O'}, {0x420, 'P'}, {0x421, 'C'}, {0x425, 'X'}, {0x41A, 'K'},
                 {0x41C, 'M'}, {0x422, 'T'}, {0x41D, 'H'}, {0x412, 'B'}};
    for (const auto &p : pairs)
        if (p.cyrillic == cp) return p.latin;
    return 0;
}

// The word around pos with its look-alike Russian letters read as Latin ones; a keyword or a
// name of the program that it then spells is what the learner meant to type.
void suggestLatinSpelling(const char *text, size_t n, size_t pos) {
    size_t start = pos, end = pos, length;
    auto partOfWord = [&](size_t i, size_t &len) {
        uint32_t cp = sourceChar(text, n, i, len);
        return (cp < 0x80 && (isLetterChar(static_cast<uint8_t>(cp)) ||
                              isDigitChar(static_cast<uint8_t>(cp)))) ||
               (latinLookalike(cp) >= 'a' && latinLookalike(cp) <= 'z');
    };
    while (end < n && partOfWord(end, length)) end += length;
    while (start > 0) {
        size_t back = start - 1;
        while (back > 0 && (static_cast<uint8_t>(text[back]) & 0xC0) == 0x80 && isUtf8Text(text, n))
            --back;
        if (!partOfWord(back, length)) break;
        start = back;
    }
    char word[nameCapacity + 1];
    size_t w = 0;
    bool replaced = false;
    for (size_t i = start; i < end && w < sizeof word - 1; i += length) {
        uint32_t cp = sourceChar(text, n, i, length);
        replaced |= cp >= 0x80;
        word[w++] = cp < 0x80 ? static_cast<char>(cp) : latinLookalike(cp);
    }
    word[w] = '\0';
    if (!replaced || pos < start || pos >= end) return;
    bool known = keywordOf(word, w) != 0;
    for (int i = 1; !known && i <= tables.identifierCount; ++i)
        known = std::strcmp(nameOf(static_cast<uint8_t>(i)), word) == 0;
    if (known) addHint("может быть, %s? (в слове стоят русские буквы)", word);
}

const char *const symbolChars = "\" & ' ( ) * + , - / : ; < = > [ \\ ] ^ { }";

void describeIllegalChar(const char *text, size_t n, size_t pos) {
    size_t length;
    uint32_t cp = sourceChar(text, n, pos, length);
    char shown[8];
    utf8Of(cp, shown);
    if (cp == '\t') {
        addHint("символ «%s» — табуляция (U+0009): вне кавычек между словами ставьте пробелы",
                shown);
    } else if (cp >= 'A' && cp <= 'Z') {
        addHint("символ «%s» — заглавная буква: слова и имена пишутся строчными латинскими "
                "буквами (%c)",
                shown, static_cast<char>(cp - 'A' + 'a'));
    } else if ((cp >= 0x410 && cp <= 0x44F) || cp == 0x401 || cp == 0x451) {
        char latin = latinLookalike(cp);
        if (latin)
            addHint("символ «%s» (U+%04X, русская буква, похожа на латинскую %c): слова и имена "
                    "пишутся латинскими буквами",
                    shown, cp, latin);
        else
            addHint("символ «%s» (U+%04X, русская буква): слова и имена пишутся латинскими "
                    "буквами; русский текст — только в кавычках",
                    shown, cp);
        if (latin) suggestLatinSpelling(text, n, pos);
    } else if (cp < 0x20 || cp == 0x7F) {
        addHint("символ «%s» (U+%04X) — управляющий символ, в тексте программы его быть не должно",
                shown, cp);
    } else {
        addHint("символ «%s» (U+%04X) не входит в язык: вне кавычек допустимы строчные латинские "
                "буквы, цифры, пробел и знаки %s",
                shown, cp, symbolChars);
    }
}

// The blank that the declaration check of pass 1 refused, found by the same walk: in the
// window of 25 characters after the new name, a blank before a word past a colon, with no
// "[" of an array before it. Its byte position in the line, or n when there is none.
size_t refusedBlank(const char *line, size_t from, size_t n) {
    size_t end = n - from > 25 ? from + 25 : n;
    bool arrayMark = false;
    for (size_t i = from; i < end;) {
        if (line[i++] != ':') continue;
        while (i < end && !isLetterChar(static_cast<uint8_t>(line[i]))) ++i;
        for (; i < end && line[i] != ';'; ++i) {
            if (line[i] != ' ' || i + 1 == end) continue;
            if (line[i + 1] == '[')
                arrayMark = true;
            else if (isLetterChar(static_cast<uint8_t>(line[i + 1])) && !arrayMark)
                return i;
        }
    }
    return n;
}

void describeDeclarationBlank(const char *line, size_t from, size_t n) {
    size_t blank = refusedBlank(line, from, n);
    if (blank == n) return;
    const char *semicolon = static_cast<const char *>(std::memchr(line, ';', n));
    const char *bracket = nullptr;
    for (size_t i = from; i + 6 <= blank; ++i)
        if (std::memcmp(line + i, "array[", 6) == 0) bracket = line + i + 5;
    auto column = static_cast<long long>(columnOf(line, n, blank));
    if (bracket) {
        char before[128], after[128];
        size_t b =
            scannedTextAsUtf8(line, static_cast<size_t>(bracket - line), before, sizeof before);
        size_t a = scannedTextAsUtf8(bracket, static_cast<size_t>(line + n - bracket), after,
                                     sizeof after);
        addHint("в объявлении массива перед [ нужен пробел: %.*s %.*s", static_cast<int>(b), before,
                static_cast<int>(a), after);
    } else if (semicolon && line + blank > semicolon) {
        addHint("объявление проверяется и в комментарии после ;: там пробел в позиции %lld стоит "
                "после двоеточия перед словом",
                column);
    } else {
        addHint("пробел в позиции %lld разрывает объявление: тип пишется одним словом, пробел "
                "перед словом допустим только в массиве (array [10] of byte)",
                column);
    }
}

// A character literal of a UTF-8 line read byte for byte: its character is more than one
// byte, so the literal is refused at its second byte. Says why: the character has no byte in
// code page 866, or another character of the line has none and the whole line was read so.
// False when the literal's character is one byte.
bool describeBytewiseLiteral(const char *line, size_t n, size_t pos) {
    if (pos >= n || static_cast<uint8_t>(line[pos]) < 0x80 || !isUtf8Text(line, n)) return false;
    size_t length;
    char shown[8], other[8];
    uint8_t byte;
    uint32_t cp = sourceChar(line, n, pos, length);
    const char *bytes = length == 2 ? "два байта" : "три байта"; // cp866's all take 2 or 3
    utf8Of(cp, shown);
    if (!cp866ByteOf(cp, byte)) {
        addHint("символа «%s» (U+%04X) нет в кодовой странице 866: символьной константой он быть "
                "не может",
                shown, cp);
        return true;
    }
    for (size_t i = 0; i < n; i += length) {
        uint32_t c = sourceChar(line, n, i, length);
        if (cp866ByteOf(c, byte)) continue;
        utf8Of(c, other);
        addHint("«%s» здесь — %s, а не один символ: строка прочитана байт за байтом, потому что "
                "символа «%s» (позиция %lld) нет в кодовой странице 866; уберите его из строки",
                shown, bytes, other, static_cast<long long>(columnOf(line, n, i)));
        return true;
    }
    return false; // the character that made the line so lies past its kept part
}

// Which check of pass 1 refused the line: the character itself, an unfinished character
// literal, or the declaration check after a new name.
void describeError0() {
    const char *line = lineCopy;
    size_t n = lineCopyLength, at = linePosition;
    LineUnits units;
    startUnits(units, line, n);
    LineUnit unit{}, last{};
    bool any = false;
    while (nextUnit(units, unit) && unit.start < at) last = unit, any = true;
    if (any && last.kind == UnitKind::charLiteral && at <= last.start + 2) {
        if (describeBytewiseLiteral(line, n, last.start + 1)) return;
        addHint("символьная константа — ровно один символ в одинарных кавычках, например 'a'; "
                "текст из нескольких символов пишется в двойных кавычках");
        return;
    }
    bool illegalHere = at < n && static_cast<uint8_t>(line[at]) != ' ' &&
                       charClassOf[static_cast<uint8_t>(line[at])] == classOther;
    if (!illegalHere && any && last.kind == UnitKind::word && last.end == at) {
        if (at < n && line[at] == ' ')
            addHint("символ « » (пробел) после имени %.*s отмечен проверкой объявления",
                    static_cast<int>(last.end - last.start), line + last.start);
        describeDeclarationBlank(line, at, n);
        return;
    }
    describeIllegalChar(line, n, at < n ? at : n - 1);
}

// ---- places of tokens ----------------------------------------------------------------------

constexpr int wantedCapacity = openCapacity + 8 + constructKinds;

struct TrapLine {
    int64_t line;
    char text[96]; // UTF-8
    size_t length;
};

// One walk over the source finds the places of several tokens, and, between two lines, a
// comment that begins like code (the rest of a line after ";" is never compiled).
struct PlaceSearch {
    int64_t wanted[wantedCapacity]; // token indexes, ascending, each once
    int64_t line[wantedCapacity], column[wantedCapacity];
    int count, next;
    int64_t tokens; // tokens counted so far
    int64_t errorIndex;
    int64_t trapFrom, trapTo; // lines; trapTo 0 until known
    int64_t trapFromIndex;    // the token whose line starts the look for trapped code
    TrapLine trap;
};
LARGE_TABLE PlaceSearch search;

int wantedSlot(int64_t index) {
    for (int i = 0; i < search.count; ++i)
        if (search.wanted[i] == index) return i;
    return -1;
}

void want(int64_t index) {
    if (wantedSlot(index) >= 0 || search.count == wantedCapacity) return;
    int i = search.count++;
    while (i > 0 && search.wanted[i - 1] > index) {
        search.wanted[i] = search.wanted[i - 1];
        --i;
    }
    search.wanted[i] = index;
}

void lookForTrappedCode(const LineUnits &units) {
    if (search.trap.line || !search.trapFrom || sourceLineNumber < search.trapFrom) return;
    if (search.trapTo && sourceLineNumber > search.trapTo) return;
    if (!units.inComment) return;
    const char *text = lineCopy + units.at;
    size_t n = lineCopyLength - units.at;
    while (n > 0 && *text == ' ') ++text, --n;
    while (n > 0 && text[n - 1] == ' ') --n;
    if (commentCode(text, n) == CommentCode::none) return;
    search.trap.line = sourceLineNumber;
    search.trap.length = scannedTextAsUtf8(text, n, search.trap.text, sizeof search.trap.text);
}

void record(int slot, size_t pos) {
    search.line[slot] = sourceLineNumber;
    search.column[slot] = columnOf(lineCopy, lineCopyLength, pos);
    int64_t index = search.wanted[slot];
    if (index == search.trapFromIndex && !search.trapFrom) search.trapFrom = sourceLineNumber;
    if (index != search.errorIndex) return;
    if (search.trapFrom && !search.trapTo) search.trapTo = sourceLineNumber;
    d.line = search.line[slot];
    d.column = search.column[slot];
    d.lineKnown = true;
    d.lineTextLength = lineShownLength;
    std::memcpy(d.lineText, lineShown, lineShownLength);
}

bool visitLine(void *) {
    while (search.next < search.count && search.wanted[search.next] < 0) record(search.next++, 0);
    LineUnits units;
    startUnits(units, lineCopy, lineCopyLength);
    LineUnit unit;
    while (nextUnit(units, unit)) {
        for (int k = 0; k < tokensOfUnit(unit); ++k, ++search.tokens) {
            if (search.next < search.count && search.wanted[search.next] == search.tokens)
                record(search.next++, tokenStartInUnit(unit, k, lineCopyLength));
        }
    }
    lookForTrappedCode(units);
    bool trapDone = !search.trapFrom || (search.trapTo && sourceLineNumber >= search.trapTo);
    return search.next == search.count && trapDone;
}

// The last token of the file is current when a read has gone past it.
bool atEndOfText() {
    uint8_t kind, value;
    return !tokenAt(currentTokenIndex() + 1, kind, value);
}

int64_t lineOfToken(int64_t index) {
    int slot = wantedSlot(index);
    return slot < 0 ? 0 : search.line[slot];
}

// ---- near misses of keywords ---------------------------------------------------------------

// Edits (insert, delete, replace, swap two neighbours) that turn a into b.
int editDistance(const char *a, const char *b) {
    size_t n = std::strlen(a), m = std::strlen(b);
    if (n > nameCapacity || m > nameCapacity) return 99;
    int dist[nameCapacity + 1][nameCapacity + 1];
    for (size_t i = 0; i <= n; ++i) dist[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= m; ++j) dist[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            int cost = a[i - 1] != b[j - 1];
            int best = dist[i - 1][j - 1] + cost;
            if (dist[i - 1][j] + 1 < best) best = dist[i - 1][j] + 1;
            if (dist[i][j - 1] + 1 < best) best = dist[i][j - 1] + 1;
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
                dist[i - 2][j - 2] + 1 < best)
                best = dist[i - 2][j - 2] + 1;
            dist[i][j] = best;
        }
    return dist[n][m];
}

const uint8_t statementWords[] = {kwFor,   kwIf,      kwElse,    kwWrite, kwWriteln,
                                  kwRead,  kwCase,    kwEqual,   kwEnd,   kwEndfor,
                                  kwEndif, kwEndelse, kwEndcase, kwEndc,  0};

// The keywords among `candidates` (0-ended) that `word` misses by an edit or two; a short
// word must be nearer. Writes "может быть, a или b?" when there are any.
bool suggestKeyword(const char *word, const uint8_t *candidates, const char *lead) {
    size_t n = std::strlen(word);
    if (n < 2) return false;
    int limit = n <= 4 ? 1 : 2, best = limit + 1;
    for (const uint8_t *k = candidates; *k; ++k) {
        int distance = editDistance(word, KeywordTable[*k]);
        if (distance > 0 && distance < best) best = distance;
    }
    if (best > limit) return false;
    char list[128] = "";
    size_t used = 0;
    for (const uint8_t *k = candidates; *k; ++k) {
        if (editDistance(word, KeywordTable[*k]) != best) continue;
        used += static_cast<size_t>(std::snprintf(list + used, sizeof list - used, "%s%s",
                                                  used ? " или " : "", KeywordTable[*k]));
        if (used >= sizeof list) break;
    }
    addHint("%sможет быть, %s?", lead, list);
    return true;
}

// The words that the check of error n expected, 0-ended; null when it expected no keyword.
const uint8_t *expectedKeywords(int n) {
    static const uint8_t var[] = {kwVar, 0}, begin[] = {kwBegin, 0}, of[] = {kwOf, 0},
                         to[] = {kwTo, 0}, doWord[] = {kwDo, 0}, then[] = {kwThen, 0},
                         ifWord[] = {kwIf, 0},
                         types[] = {kwByte, kwInteger, kwChar, kwWord, kwArray, 0};
    switch (n) {
    case 1:
        return var;
    case 2:
        return begin;
    case 5:
        return types;
    case 10:
        return of;
    case 11:
        return statementWords;
    case 15:
        return to;
    case 16:
        return doWord;
    case 24:
        return then;
    case 25:
        return ifWord;
    default:
        return nullptr;
    }
}

// ---- the hints of pass 2 -------------------------------------------------------------------

const char *openerWord(Construct c) {
    switch (c) {
    case Construct::statementList:
        return "begin";
    case Construct::forLoop:
        return "for";
    case Construct::ifThen:
        return "if";
    case Construct::elsePart:
        return "else";
    case Construct::caseOf:
        return "case";
    default:
        return "вариант case";
    }
}

// The construct as it stands after "внутри" and after "в".
const char *openerInside(Construct c) {
    return c == Construct::caseArm ? "варианта case" : openerWord(c);
}

const char *openerIn(Construct c) {
    return c == Construct::caseArm ? "варианте case" : openerWord(c);
}

const char *closerWord(Construct c) {
    switch (c) {
    case Construct::statementList:
        return "end";
    case Construct::forLoop:
        return "endfor";
    case Construct::ifThen:
        return "endif";
    case Construct::elsePart:
        return "endelse";
    case Construct::caseOf:
        return "endcase";
    default:
        return "endc";
    }
}

void hintUndeclared(uint8_t shown[2], uint8_t identifier) {
    if (!notes.inStatements || !isUndeclared(identifier)) return;
    if (shown[0] == identifier || shown[1] == identifier) return;
    (shown[0] ? shown[1] : shown[0]) = identifier;
    addHint("имя %s не объявлено в разделе var", nameOf(identifier));
}

// Whether the braces of the value that ends at the current token hold a number above 32767.
bool valueHoldsNumberAbove32767() {
    int depth = 0;
    for (int64_t i = currentTokenIndex() - 1; i >= 0; --i) {
        uint8_t kind, value;
        if (!tokenAt(i, kind, value)) break;
        if (kind == kindSymbol && value == '}') ++depth;
        if (kind == kindSymbol && value == '{' && depth-- == 0) return false;
        if (kind == kindNumber && tables.NumberTable[value] > 32767) return true;
    }
    return false;
}

void hintTypeClash() {
    if (!notes.clashNoted) return;
    uint8_t a = notes.clashFirst, b = notes.clashSecond;
    switch (notes.clash) {
    case Clash::value:
        if (a && b) addHint("выражение типа %s, переменная типа %s", typeName(a), typeName(b));
        if (a && b == typeInteger && a == typeWord && valueHoldsNumberAbove32767())
            addHint("в переменную integer число больше 32767 не помещается");
        break;
    case Clash::caseValue:
        if (a && b)
            addHint("значение варианта типа %s, переменная выбора типа %s", typeName(a),
                    typeName(b));
        break;
    case Clash::comparison:
        if (a && b)
            addHint("левая часть сравнения типа %s, правая типа %s", typeName(a), typeName(b));
        break;
    case Clash::operand:
        addHint("операнд типа %s в выражении типа %s: тип выражения задаёт его первый операнд",
                typeName(a), typeName(b));
        break;
    case Clash::product:
        addHint("значения типа char нельзя умножать и делить");
        break;
    case Clash::negation:
        addHint("минус перед операндом возможен только в выражении типа integer, а здесь тип %s",
                typeName(a));
        break;
    case Clash::readTarget:
        if (b) addHint("read читает в простую переменную, а %s — массив", nameOf(notes.clashName));
        break;
    }
}

// A closing word that a statement sequence reads as its first statement: the body of its
// construct was empty, and the word did not close it.
bool closedByEmptyBody(const OpenConstruct &c) {
    return notes.emptyBodyCloserIndex >= 0 && notes.emptyBodyOwnerIndex == c.tokenIndex;
}

// The closing word of construct c read as an empty statement inside another construct since c
// began: the token, or -1.
int64_t strayCloserFor(const OpenConstruct &c) {
    int64_t index = notes.strayCloserOf[static_cast<int>(c.construct)];
    return index > c.tokenIndex ? index : -1;
}

// At the end of the text a construct still open has no closing word; before it, its closing
// word may yet come further down, so the hint says only that it is open here.
void hintOpenConstructs(bool atEnd) {
    int kept = notes.openDepth < openCapacity ? notes.openDepth : openCapacity;
    bool lastStrayTold = false;
    for (int i = kept - 1; i >= 0 && d.hintCount < hintCapacity - 1; --i) {
        const OpenConstruct &c = notes.open[i];
        long long line = lineOfToken(c.tokenIndex);
        int64_t stray = strayCloserFor(c);
        if (closedByEmptyBody(c)) {
            addHint("в %s из строки %lld нет ни одного оператора: %s в строке %lld прочитан как "
                    "пустой оператор, и %s остался открытым",
                    openerIn(c.construct), line, closerWord(c.construct),
                    static_cast<long long>(lineOfToken(notes.emptyBodyCloserIndex)),
                    openerWord(c.construct));
        } else if (stray >= 0) {
            auto owner =
                static_cast<Construct>(notes.strayCloserOfOwner[static_cast<int>(c.construct)] - 1);
            addHint("%s из строки %lld не закрыт: %s в строке %lld стоит внутри %s и прочитан как "
                    "пустой оператор",
                    openerWord(c.construct), line, closerWord(c.construct),
                    static_cast<long long>(lineOfToken(stray)), openerInside(owner));
            lastStrayTold |= stray == notes.strayCloserIndex;
        } else if (atEnd) {
            addHint("%s из строки %lld не закрыт: нет %s", openerWord(c.construct), line,
                    closerWord(c.construct));
        } else {
            addHint("%s из строки %lld здесь ещё не закрыт (его закрывает %s)",
                    openerWord(c.construct), line, closerWord(c.construct));
        }
    }
    if (notes.strayCloserIndex >= 0 && notes.strayCloserOwner && !lastStrayTold) {
        auto owner = static_cast<Construct>(notes.strayCloserOwner - 1);
        addHint("%s в строке %lld стоит внутри %s и прочитан как пустой оператор",
                KeywordTable[notes.strayCloser],
                static_cast<long long>(lineOfToken(notes.strayCloserIndex)), openerInside(owner));
    }
    if (notes.strayIndex >= 0 && kept > 0) {
        uint8_t closer[2] = {0, 0};
        const char *word = closerWord(notes.open[kept - 1].construct);
        closer[0] = static_cast<uint8_t>(keywordOf(word, std::strlen(word)));
        char lead[96];
        std::snprintf(lead, sizeof lead, "слово %s в строке %lld прочитано как пустой оператор: ",
                      nameOf(notes.strayValue),
                      static_cast<long long>(lineOfToken(notes.strayIndex)));
        suggestKeyword(nameOf(notes.strayValue), closer, lead);
    }
}

void hintTrappedCode() {
    if (!search.trap.line) return;
    addHint("в строке %lld после ; стоит «%.*s», но остаток строки после ; — комментарий, он "
            "не компилируется",
            static_cast<long long>(search.trap.line), static_cast<int>(search.trap.length),
            search.trap.text);
}

void hintTooLarge(int n) {
    if (n != 32) return;
    switch (notes.tooLarge) {
    case TooLarge::nesting:
        addHint("конструкции вложены слишком глубоко для стека компилятора");
        break;
    case TooLarge::image:
        addHint("программа с переменными и строками не помещается в 65024 байта");
        break;
    case TooLarge::number:
        addHint("число больше 65535");
        break;
    default:
        break;
    }
}

// The word that the check of error n wanted right after the token before the current one.
const char *missingWord(int n) {
    switch (n) {
    case 6:
        return ";";
    case 7:
        return "[";
    case 9:
        return "]";
    case 10:
        return "of";
    case 13:
        return "=";
    case 14:
        return "{";
    case 15:
        return "to";
    case 16:
        return "do";
    case 17:
        return "(";
    case 19:
        return "\"";
    case 20:
    case 29:
        return ")";
    case 21:
        return ":";
    case 22:
        return ",";
    default:
        return nullptr;
    }
}

// A token as the hint names it: a keyword or a name by its text, a number by its value.
const char *previousText(uint8_t kind, uint8_t value) {
    static char text[32];
    switch (kind) {
    case kindKeyword:
        return value <= keywordCount ? KeywordTable[value] : "";
    case kindIdentifier:
        return nameOf(value);
    case kindNumber:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(tables.NumberTable[value]));
        return text;
    case kindSymbol:
        std::snprintf(text, sizeof text, "«%c»", static_cast<char>(value));
        return text;
    default:
        return "предыдущего слова";
    }
}

void diagnosePass2(int n) {
    int64_t index = currentTokenIndex();
    uint8_t kind = tokenKind, value = tokenValue, prevKind = 0, prevValue = 0;
    bool hasPrevious = tokenAt(index - 1, prevKind, prevValue);
    bool atEnd = atEndOfText();
    bool isCloser = false;
    for (uint8_t k : {kwEnd, kwEndfor, kwEndif, kwEndelse, kwEndc, kwEndcase})
        isCloser |= (kind == kindKeyword && value == k) ||
                    (hasPrevious && prevKind == kindKeyword && prevValue == k);
    // At the closing word of the innermost construct, read as no statement, whatever is missing
    // comes before it: the construct is about to be closed, and what is open after it is not
    // known yet.
    bool atOwnCloser = notes.openDepth > 0 && notes.openDepth <= openCapacity &&
                       kind == kindKeyword &&
                       value == closerOf(notes.open[notes.openDepth - 1].construct) &&
                       notes.emptyBodyCloserIndex != index && notes.strayCloserIndex != index;
    bool showOpen = (atEnd || isCloser) && notes.openDepth > 0 && !atOwnCloser;

    search = PlaceSearch{};
    search.errorIndex = index;
    want(index);
    int kept = notes.openDepth < openCapacity ? notes.openDepth : openCapacity;
    if (showOpen) {
        for (int i = 0; i < kept; ++i) want(notes.open[i].tokenIndex);
        if (notes.strayCloserIndex >= 0) want(notes.strayCloserIndex);
        if (notes.emptyBodyCloserIndex >= 0) want(notes.emptyBodyCloserIndex);
        if (notes.strayIndex >= 0) want(notes.strayIndex);
        for (int64_t stray : notes.strayCloserOf)
            if (stray >= 0) want(stray);
        search.trapFromIndex = notes.open[kept - 1].tokenIndex;
    } else if (n == 6 && index >= 1) {
        search.trapFromIndex = index - 1;
    } else {
        search.trapFromIndex = -2; // no look for trapped code
    }
    if (search.trapFromIndex >= -1) want(search.trapFromIndex);
    bool afterStrayCloser = index >= 1 && notes.strayCloserIndex == index - 1;
    if ((missingWord(n) || afterStrayCloser) && index >= 1) want(index - 1);
    rereadSource(visitLine, nullptr);
    if (index < 0 && !d.lineKnown) { // no token and no line: the start of the text
        d.line = d.column = 1;
        d.lineKnown = true;
    }

    uint8_t shown[2] = {0, 0};
    if (kind == kindIdentifier) {
        if (const uint8_t *expected = expectedKeywords(n))
            suggestKeyword(nameOf(value), expected, "");
    }
    if (n == 6 && hasPrevious && prevKind == kindIdentifier && notes.strayIndex == index - 1)
        suggestKeyword(nameOf(prevValue), statementWords, "");
    if (kind == kindIdentifier && !expectedKeywords(n)) hintUndeclared(shown, value);
    if (hasPrevious && prevKind == kindIdentifier) hintUndeclared(shown, prevValue);
    if (n == 26) {
        hintUndeclared(shown, notes.clashName);
        if (notes.clashFirst == typeNone) hintUndeclared(shown, notes.firstOperandName);
        hintTypeClash();
    }
    bool pastTheEnd = kind == endOfTokens && value == endOfTokens && atEnd;
    // After an endc come another arm or endcase: a "{" of its own is not what is missing. A
    // closing word read as an empty statement wants no ";" either: what is amiss is before it.
    bool afterArm = (n == 14 && prevKind == kindKeyword && prevValue == kwEndc) ||
                    (index >= 1 && (notes.emptyBodyCloserIndex == index - 1 ||
                                    notes.strayCloserIndex == index - 1));
    if (const char *missing = missingWord(n); missing && !pastTheEnd && !afterArm && hasPrevious &&
                                              lineOfToken(index - 1) > 0 &&
                                              lineOfToken(index - 1) < lineOfToken(index))
        addHint("%s нужно поставить сразу после %s, в конце строки %lld", missing,
                previousText(prevKind, prevValue), static_cast<long long>(lineOfToken(index - 1)));
    if ((n == 11 && kind == kindIdentifier) || (n == 6 && notes.strayIndex == index - 1)) {
        uint8_t name = n == 11 ? value : prevValue;
        uint8_t next = n == 11 ? 0 : value;
        uint8_t k = 0;
        if (n == 11) tokenAt(index + 1, k, next);
        if (next == '=' || next == ':')
            addHint("значение присваивается так: equal : %s , {…};", nameOf(name));
    }
    if (n == 14 && (kind == kindNumber || kind == kindIdentifier || kind == kindChar))
        addHint("выражение пишется в фигурных скобках: {…}");
    if (n == 3 && kind == kindKeyword && value == kwEndvar)
        addHint("в разделе var нет ни одного объявления");
    hintTooLarge(n);
    if (showOpen)
        hintOpenConstructs(atEnd);
    else if (afterStrayCloser && notes.strayCloserOwner)
        addHint("%s в строке %lld стоит внутри %s и прочитан как пустой оператор",
                KeywordTable[notes.strayCloser], static_cast<long long>(lineOfToken(index - 1)),
                openerInside(static_cast<Construct>(notes.strayCloserOwner - 1)));
    hintTrappedCode();
}

// ---- pass 1 --------------------------------------------------------------------------------

void copyCurrentLine() {
    d.lineKnown = true;
    d.lineTextLength = lineShownLength;
    std::memcpy(d.lineText, lineShown, lineShownLength);
    d.line = sourceLineNumber > 0 ? sourceLineNumber : 1;
}

// A full table: the place is where the word, number or literal that does not fit begins.
void diagnoseFullTable() {
    LineUnits units;
    startUnits(units, lineCopy, lineCopyLength);
    LineUnit unit, last{};
    size_t probe = linePosition > 0 ? linePosition - 1 : 0;
    while (nextUnit(units, unit) && unit.start <= probe) last = unit;
    d.column = columnOf(lineCopy, lineCopyLength, last.start);
    switch (last.kind) {
    case UnitKind::word:
        addHint("в программе может быть не больше %d разных имён", identifierCapacity);
        break;
    case UnitKind::number:
        addHint("в программе может быть не больше %d разных чисел", numberCapacity);
        break;
    case UnitKind::stringLiteral:
        addHint("в программе может быть не больше %d строк в двойных кавычках", stringCapacity);
        break;
    case UnitKind::charLiteral:
        addHint("в программе может быть не больше %d символов в одинарных кавычках", charCapacity);
        break;
    default:
        break;
    }
}

void diagnosePass1(int n) {
    copyCurrentLine();
    if (n == 0) {
        size_t pos = !lineIsEmpty() ? linePosition : lineCopyLength - 1;
        d.column = columnOf(lineCopy, lineCopyLength, pos);
        d.highlightByte = offendingChar();
        describeError0();
        return;
    }
    diagnoseFullTable();
}

} // namespace

int64_t columnOf(const char *text, size_t n, size_t pos) {
    if (pos > n) pos = n;
    if (!isUtf8Text(text, n)) return static_cast<int64_t>(pos) + 1;
    int64_t column = 1;
    for (size_t i = 0; i < pos; ++i) column += (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80;
    return column;
}

void resetDiagnosis() {
    d.error = -1;
    d.line = d.column = 0;
    d.lineKnown = false;
    d.lineTextLength = 0;
    d.highlightByte = -1;
    d.hintCount = 0;
}

void diagnose(int n) {
    resetDiagnosis();
    d.error = n;
    if (errorContext == ErrorContext::sourceLine)
        diagnosePass1(n);
    else
        diagnosePass2(n);
}
