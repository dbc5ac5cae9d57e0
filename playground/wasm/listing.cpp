// The listing of the page's last compile, from the compiler's own listing: one JSON row for
// each source line and for each instruction or data item its code became.
#include "driver/listing.h"
#include "playground/wasm/json.h"
#include "playground/wasm/memory.h"

#include <emscripten/emscripten.h>

namespace {

const char *kindName(ListingRow::Kind kind) {
    switch (kind) {
    case ListingRow::Kind::line: return "line";
    case ListingRow::Kind::code: return "code";
    default: return "data";
    }
}

// "B8 00 00": the bytes of a row, from the image.
std::string bytesOf(const Recording &rec, const ListingRow &row) {
    std::string text;
    for (uint16_t i = 0; i < row.length; ++i) {
        size_t at = static_cast<size_t>(row.address - 0x100 + i);
        if (at >= rec.image.size()) break;
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", rec.image[at]);
        text += hex;
    }
    return text;
}

std::string listing;

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char *listingJson() {
    const Recording &rec = pageRecording();
    listing = "[";
    bool first = true;
    if (rec.exitCode == 0) {
        for (const ListingRow &row : listingRows(rec)) {
            if (!first) listing += ",";
            first = false;
            listing += "{\"kind\":\"";
            listing += kindName(row.kind);
            listing += "\",\"line\":" + std::to_string(row.line);
            listing += ",\"address\":" + std::to_string(row.address) + ",\"bytes\":";
            appendJsonString(listing, bytesOf(rec, row));
            listing += ",\"text\":";
            appendJsonString(listing, row.text);
            listing += ",\"note\":";
            appendJsonString(listing, row.note);
            listing += "}";
        }
    }
    listing += "]";
    return listing.c_str();
}
