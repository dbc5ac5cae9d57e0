#include "driver/views.h"

#include "driver/listing.h"
#include "driver/tokenlist.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The whole file, or "" when it cannot be read.
std::string readAll(const std::string &name) {
    std::string text;
    std::FILE *file = std::fopen(name.c_str(), "rb");
    if (!file) return text;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
    std::fclose(file);
    return text;
}

// A view on standard output: false, with a line on standard error, when it cannot be written
// whole.
bool writeToStandardOutput(const std::string &text) {
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return true;
    std::fprintf(stderr, "стандартный вывод не записан до конца: %s\n", std::strerror(errno));
    return false;
}

bool writeText(const std::string &name, const std::string &text) {
    if (name == "-") return writeToStandardOutput(text);
    std::FILE *file = std::fopen(name.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "%s: листинг не записан: %s\n", name.c_str(), std::strerror(errno));
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "%s: листинг не записан до конца\n", name.c_str());
        return false;
    }
    return true;
}

} // namespace

bool writeViews(const ViewRequest &request, const Recording &rec, const std::string &sourceName) {
    bool ok = true;
    if (request.tokens && !rec.tokenFileName.empty()) {
        ok = writeToStandardOutput(tokenListing(readAll(rec.tokenFileName), rec));
    }
    if (request.listing && rec.exitCode == 0 && rec.codeStarted) {
        std::string name =
            request.listingTo.empty() ? listingNameFor(rec.imageFileName) : request.listingTo;
        ok = writeText(name, listingText(rec, sourceName)) && ok;
    }
    return ok;
}
