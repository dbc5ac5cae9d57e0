// The listing of the page's last compile, from the compiler's own listing: its header, and one
// JSON row for each source line and for each instruction or data item its code became, its
// text as `compiler --listing` writes that row.
#include "driver/listing.h"
#include "playground/wasm/json.h"
#include "playground/wasm/memory.h"

#include <emscripten/emscripten.h>

namespace {

const char *kindName(ListingRow::Kind kind) {
    switch (kind) {
    case ListingRow::Kind::line:
        return "line";
    case ListingRow::Kind::code:
        return "code";
    default:
        return "data";
    }
}

std::string listing;

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char *listingJson() {
    const Recording &rec = pageRecording();
    listing = "{\"header\":";
    appendJsonString(listing, rec.exitCode == 0 ? listingHeader(rec, pageSourceName()) : "");
    listing += ",\"rows\":[";
    bool first = true;
    if (rec.exitCode == 0) {
        for (const ListingRow &row : listingRows(rec)) {
            if (!first) listing += ",";
            first = false;
            listing += "{\"kind\":\"";
            listing += kindName(row.kind);
            listing += "\",\"line\":" + std::to_string(row.line);
            listing += ",\"address\":" + std::to_string(row.address) + ",\"text\":";
            appendJsonString(listing, listingLine(rec, row));
            listing += "}";
        }
    }
    listing += "]}";
    return listing.c_str();
}
