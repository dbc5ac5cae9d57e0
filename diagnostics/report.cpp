/*
 * Writes errors, warnings and hints in one of two forms, picked by reportSetup: the dialogue's, or
 * lines led by file name and position. reportError first has diagnose fill the shared diagnosis,
 * then prints from it and ends the run by throwing RunEnded. The dialogue form also echoes the
 * failing source line or the next tokens, depending on errorContext. Echoing tokens consumes them,
 * so the diagnosis has to be complete by then.
 */
#include "diagnostics/report.h"

#include "diagnostics/diagnosis.h"
#include "diagnostics/messages.h"
#include "driver/tables/tables.h"
#include "platform/console.h"
#include "platform/runend.h"
#include "scanner/scanner.h"
#include "scanner/tokenfile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

ErrorContext errorContext;
ReportSetup reportSetup{ReportForm::dialogue, ""};

namespace {

constexpr int echoLimit = 10;

void writeFixed(const Cp866Text &text) {
    writeText(text.bytes, text.length);
}

void writeAscii(const char *text) {
    writeText(text, std::strlen(text));
}

// A text of our own in UTF-8 (the hints, the words of the command line's reports).
void writeUtf8(const char *text) {
    writeSourceText(text, std::strlen(text));
}

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): "Строка" is 12 bytes but 6
// characters.
size_t charsOf(const char *utf8) {
    size_t n = 0;
    for (; *utf8; ++utf8) n += (static_cast<uint8_t>(*utf8) & 0xC0) != 0x80;
    return n;
}

// A count of zero or less writes nothing.
void writeBlanks(int64_t n) {
    for (int64_t i = 0; i < n; ++i) writeAscii(" ");
}

// One token of the echo; a character literal, or a kind that is none of ours, shows nothing.
// Returns whether it showed anything.
bool echoToken() {
    char text[32];
    switch (tokenKind) {
    case kindKeyword:
        // Each kind checks its value against its table's capacity before indexing, so an
        // out-of-range token shows nothing. Keywords are numbered from 1.
        if (tokenValue < 1 || tokenValue > keywordCount) return false;
        writeAscii(KeywordTable[tokenValue]);
        writeAscii(" ");
        return true;
    case kindIdentifier: {
        if (tokenValue > identifierCapacity) return false;
        const IdentifierRecord &id = tables.IdentifierTable[tokenValue];
        writeText(id.name, id.nameLength);
        return id.nameLength > 0;
    }
    case kindNumber:
        if (tokenValue > numberCapacity) return false;
        std::snprintf(text, sizeof text, "%" PRId64, tables.NumberTable[tokenValue]);
        writeAscii(text);
        return true;
    case kindString:
        if (tokenValue > stringCapacity) return false;
        writeSourceText(tables.StringTable[tokenValue].text, tables.StringTable[tokenValue].length);
        return tables.StringTable[tokenValue].length > 0;
    case kindSymbol:
        text[0] = static_cast<char>(tokenValue);
        writeSourceText(text, 1);
        return true;
    default:
        return false;
    }
}

// Up to ten tokens from the failing one on; the last token of the file is never shown.
bool echoTokens() {
    setColour(colourHighlight);
    int count = 0;
    bool shown = false;
    while (!atTokenFileEnd() && count < echoLimit) {
        // The non-short-circuit |= matters: echoToken has to run for every token even after one
        // has shown something. Tokens that show nothing still count towards the ten.
        shown |= echoToken();
        nextToken();
        ++count;
    }
    setColour(colourText);
    return shown;
}

// The source line; every occurrence of the character at fault is highlighted for error 0.
void showSourceLine(int n) {
    // -1 asks for no highlight.
    writeSourceText(lineShown, lineShownLength, n == 0 ? offendingChar() : -1);
}

void writeCaret(int64_t blanks) {
    writeBlanks(blanks);
    setColour(colourHighlight);
    writeAscii("^");
    setColour(colourText);
    writeLineEnd();
}

// Строка 5, позиция 3: equal : y , {5};
//                        ^
void writeDialoguePlace() {
    const Diagnosis &d = diagnosis;
    if (d.line == 0) return;
    char lead[64];
    std::snprintf(lead, sizeof lead, "Строка %lld, позиция %lld: ", static_cast<long long>(d.line),
                  static_cast<long long>(d.column));
    writeUtf8(lead);
    if (d.lineKnown) writeSourceText(d.lineText, d.lineTextLength);
    writeLineEnd();
    // The lead is measured in characters, not bytes, since the caret has to line up on screen.
    // "Строка 5, позиция 3: " is 34 bytes but 21 characters, so 21 + 3 - 1 = 23 blanks put the
    // caret under the line's third character.
    if (d.lineKnown) writeCaret(static_cast<int64_t>(charsOf(lead)) + d.column - 1);
}

void writeDialogueHints() {
    for (int i = 0; i < diagnosis.hintCount; ++i) {
        writeUtf8("Подсказка: ");
        writeSourceText(diagnosis.hints[i].text, diagnosis.hints[i].length);
        writeLineEnd();
    }
}

// prog.src:5:3:    (or prog.src: when the place is not known)
void writeLinesLead(int64_t line, int64_t column) {
    writeSourceText(reportSetup.fileName, std::strlen(reportSetup.fileName));
    char place[48];
    if (line > 0)
        std::snprintf(place, sizeof place, ":%lld:%lld: ", static_cast<long long>(line),
                      static_cast<long long>(column));
    else
        std::snprintf(place, sizeof place, ": ");
    writeAscii(place);
}

void writeLinesLead() {
    writeLinesLead(diagnosis.line, diagnosis.column);
}

//     5 | equal : y , {5};
//       |             ^
void writeLinesSource(int64_t line, int64_t column, const char *text, size_t n, int highlight) {
    char number[32];
    int width = std::snprintf(number, sizeof number, "%5lld | ", static_cast<long long>(line));
    writeAscii(number);
    writeSourceText(text, n, highlight);
    writeLineEnd();
    writeBlanks(width - 2);
    writeAscii("| ");
    writeCaret(column - 1);
}

void writeLinesSource() {
    const Diagnosis &d = diagnosis;
    // Without the text of the line there is nothing for a caret to point at; the position in the
    // lead has to do.
    if (d.line == 0 || !d.lineKnown) return;
    writeLinesSource(d.line, d.column, d.lineText, d.lineTextLength, d.highlightByte);
}

void writeLinesHints() {
    for (int i = 0; i < diagnosis.hintCount; ++i) {
        // Each hint repeats the file and position, so that its line can be read on its own.
        writeLinesLead();
        writeUtf8("подсказка: ");
        writeSourceText(diagnosis.hints[i].text, diagnosis.hints[i].length);
        writeLineEnd();
    }
}

// n indexes MessageTable directly, so it has to lie between 0 and messageCount - 1.
void writeLinesReport(int n) {
    writeLinesLead();
    char number[24];
    std::snprintf(number, sizeof number, "ошибка %d: ", n);
    writeUtf8(number);
    writeFixed(MessageTable[n]);
    writeLineEnd();
    writeLinesSource();
    writeLinesHints();
}

void writeDialogueReport(int n) {
    char number[8];
    writeFixed(errorWord);
    writeText(number, static_cast<size_t>(std::snprintf(number, sizeof number, "%d", n)));
    writeFixed(errorSeparator);
    writeFixed(MessageTable[n]);
    writeLineEnd();
    // A source line always needs its line end, even when empty. An echo needs one only if some
    // token showed; otherwise a blank line would appear before the place and hints.
    bool wroteLine = true;
    if (errorContext == ErrorContext::sourceLine)
        showSourceLine(n);
    else
        wroteLine = echoTokens();
    // The cursor goes below the report, so that what comes next does not overwrite it.
    if (wroteLine) writeLineEnd();
    writePlaceAndHints();
}

} // namespace

// Uses the line form whatever reportSetup.form says, and takes its place from the arguments, so
// diagnosis is neither read nor changed. A null lineText leaves out the source line and caret.
void writeWarning(int64_t line, int64_t column, const Hint &text, const char *lineText,
                  size_t lineLength) {
    setColour(colourText);
    writeLinesLead(line, column);
    writeUtf8("предупреждение: ");
    writeSourceText(text.text, text.length);
    writeLineEnd();
    if (lineText) writeLinesSource(line, column, lineText, lineLength, -1);
}

void writePlaceAndHints() {
    if (reportSetup.form == ReportForm::lines) {
        writeLinesSource();
        writeLinesHints();
        return;
    }
    writeDialoguePlace();
    writeDialogueHints();
}

void reportError(int n) {
    // Has to come before any printing: the dialogue's echo moves the current token on, and the
    // place and hints are drawn from the state at the failure.
    diagnose(n);
    setColour(colourText);
    if (reportSetup.form == ReportForm::lines)
        writeLinesReport(n);
    else
        writeDialogueReport(n);
    // Leaves by exception, so callers can rely on nothing after reportError being run; the exit
    // code travels in the thrown object.
    throw RunEnded{errorExitCode};
}
