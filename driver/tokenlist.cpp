/*
 * Prints a token file as a table, one token to a row. tokenListing walks the bytes in pairs of
 * kind and value, asks the recording for the source line of each token, and lets tokenMeaning look
 * the value up in the recorded tables. The file and the recording must therefore come from the
 * same compile.
 */
#include "driver/tokenlist.h"

#include "driver/showtext.h"
#include "scanner/tokenfile.h"

#include <cinttypes>
#include <cstdio>

// For names and literals the value is an index from 1, checked against the table's count before
// use; one out of range, like an unknown kind, ends at "?". For a symbol the value is the
// character itself.
std::string tokenMeaning(uint8_t kind, uint8_t value, const Tables &t) {
    std::string out;
    switch (kind) {
    case kindKeyword:
        if (value >= 1 && value <= keywordCount) return std::string("слово ") + KeywordTable[value];
        break;
    case kindIdentifier:
        if (value >= 1 && value <= t.identifierCount) {
            const IdentifierRecord &id = t.IdentifierTable[value];
            return "имя " + std::string(id.name, id.nameLength);
        }
        break;
    case kindNumber:
        if (value >= 1 && value <= t.numberCount) {
            // The word and blank take 11 bytes in UTF-8, a 64-bit number at most 20, and the
            // closing zero fills the 32.
            char text[32];
            std::snprintf(text, sizeof text, "число %" PRId64, t.NumberTable[value]);
            return text;
        }
        break;
    case kindString:
        if (value >= 1 && value <= t.stringCount) {
            out = "строка \"";
            appendSourceText(out, t.StringTable[value].text, t.StringTable[value].length);
            return out + "\"";
        }
        break;
    case kindChar:
        if (value >= 1 && value <= t.charCount) {
            out = "литера '";
            appendCharacter(out, static_cast<uint8_t>(t.CharTable[value]));
            return out + "'";
        }
        break;
    case kindSymbol:
        out = "знак ";
        appendCharacter(out, value);
        return out;
    }
    return "?";
}

// line  number  kind  value  meaning
std::string tokenListing(const std::string &tokenFile, const Recording &rec) {
    std::string out = "строка  номер  вид  значение  что это\n";
    uint8_t previousKind = 0;
    // Tokens are numbered from 0, as lineOfToken expects. An odd byte at the end is ignored: 5
    // bytes give 2 rows.
    for (size_t k = 0; 2 * k + 1 < tokenFile.size(); ++k) {
        auto kind = static_cast<uint8_t>(tokenFile[2 * k]);
        auto value = static_cast<uint8_t>(tokenFile[2 * k + 1]);
        char head[64];
        std::snprintf(head, sizeof head, "%6d  %5zu  %c    %8u  ",
                      rec.lineOfToken(static_cast<uint32_t>(k)), k,
                      kind >= 0x20 && kind < 0x7F ? kind : '?', value);
        out += head;
        out += tokenMeaning(kind, value, rec.tables);
        // A string cut off by the end of its line is closed by its own last character.
        if (kind == kindSymbol && value != '"' && previousKind == kindString)
            out += " (закрывает строку, оборванную концом строки)";
        out += '\n';
        previousKind = kind;
    }
    return out;
}
