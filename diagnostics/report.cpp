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
void echoToken() {
    char text[32];
    switch (tokenKind) {
    case kindKeyword:
        if (tokenValue >= 1 && tokenValue <= keywordCount) {
            writeAscii(KeywordTable[tokenValue]);
            writeAscii(" ");
        }
        break;
    case kindIdentifier: {
        const IdentifierRecord &id = tables.IdentifierTable[tokenValue];
        if (tokenValue <= identifierCapacity) writeText(id.name, id.nameLength);
        break;
    }
    case kindNumber:
        if (tokenValue <= numberCapacity) {
            std::snprintf(text, sizeof text, "%" PRId64, tables.NumberTable[tokenValue]);
            writeAscii(text);
        }
        break;
    case kindString:
        if (tokenValue <= stringCapacity) {
            const StringRecord &s = tables.StringTable[tokenValue];
            writeSourceText(s.text, s.length);
        }
        break;
    case kindSymbol:
        text[0] = static_cast<char>(tokenValue);
        writeSourceText(text, 1);
        break;
    default:
        break;
    }
}

// Up to ten tokens from the failing one on; the last token of the file is never shown.
bool echoTokens() {
    setColour(colourHighlight);
    int count = 0;
    while (!atTokenFileEnd() && count < echoLimit) {
        echoToken();
        nextToken();
        ++count;
    }
    setColour(colourText);
    return count > 0;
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
