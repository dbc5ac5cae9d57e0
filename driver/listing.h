// The listing: what each source line became. A header with the variable area, the string
// literals and the character literals, then every source line with the instructions its code
// produced (address as the program sees it, bytes, Intel syntax) and the data areas as data.
// The instructions are decoded by the machine's own decoder, the one that runs them.
#pragma once
#include "codegen/recorder.h"

#include <cstdint>
#include <string>
#include <vector>

struct ListingRow {
    enum class Kind { line, code, data };
    Kind kind;
    int line;         // the source line (from 1) the row belongs to
    uint16_t address; // code and data: where the bytes stand (0100h + image offset)
    uint16_t length;  // code and data: how many bytes
    std::string text; // line: the source text; code: the instruction; data: what the bytes are
    std::string note; // code: the variable or string an address names; data: whose bytes
};

// The rows of every source line, in source order; every image byte is in exactly one row.
std::vector<ListingRow> listingRows(const Recording &rec);
// The header: the title, the variables, the strings and the character literals, up to the
// heading of the rows.
std::string listingHeader(const Recording &rec, const std::string &sourceName);
// One row as the listing writes it, without the line end.
std::string listingLine(const Recording &rec, const ListingRow &row);
// The whole listing as text, the header first.
std::string listingText(const Recording &rec, const std::string &sourceName);
// The name of the listing beside the image: NAME.com gives NAME.lst.
std::string listingNameFor(const std::string &imageName);
