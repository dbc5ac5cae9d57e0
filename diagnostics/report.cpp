#include "diagnostics/report.h"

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

namespace {

constexpr int echoLimit = 10;

void writeFixed(const Cp866Text &text) {
    writeText(text.bytes, text.length);
}

void writeAscii(const char *text) {
    writeText(text, std::strlen(text));
}

// One token of the echo; a character literal, or a kind that is none of ours, shows nothing.
// Returns whether it showed anything.
bool echoToken() {
    char text[32];
    switch (tokenKind) {
    case kindKeyword:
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
        shown |= echoToken();
        nextToken();
        ++count;
    }
    setColour(colourText);
    return shown;
}

// The source line; every occurrence of the character at fault is highlighted for error 0.
void showSourceLine(int n) {
    writeSourceText(lineCopy, lineCopyLength, n == 0 ? offendingChar() : -1);
}

} // namespace

void reportError(int n) {
    char number[8];
    setColour(colourText);
    writeFixed(errorWord);
    writeText(number, static_cast<size_t>(std::snprintf(number, sizeof number, "%d", n)));
    writeFixed(errorSeparator);
    writeFixed(MessageTable[n]);
    writeLineEnd();
    bool wroteLine = true;
    if (errorContext == ErrorContext::sourceLine)
        showSourceLine(n);
    else
        wroteLine = echoTokens();
    // The cursor ends below the report, so that what comes next does not overwrite it.
    if (wroteLine) writeLineEnd();
    throw RunEnded{errorExitCode};
}
