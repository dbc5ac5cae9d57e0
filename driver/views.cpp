#include "driver/views.h"

#include "driver/listing.h"
#include "driver/tokenlist.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr int accessDenied = 5, writeFault = 101; // as for the files of the compile

// Why the listing may not go to `name`: it would write through a symbolic link, or over the
// source, the token file or the program of the compile. Null when it may.
const char *refusal(const std::string &name, const Recording &rec, const std::string &sourceName) {
    struct stat listing, other;
    if (lstat(name.c_str(), &listing) != 0) return nullptr; // a new file
    if (S_ISLNK(listing.st_mode)) return " is a symbolic link";
    auto isListing = [&](const std::string &path) {
        return !path.empty() && stat(path.c_str(), &other) == 0 && other.st_dev == listing.st_dev &&
               other.st_ino == listing.st_ino;
    };
    if (isListing(sourceName)) return " is the source file";
    if (isListing(rec.tokenFileName)) return " is the token file";
    if (isListing(rec.imageFileName)) return " is the program";
    return nullptr;
}

int writeListing(const std::string &name, const std::string &text, const Recording &rec,
                 const std::string &sourceName) {
    if (name == "-") return writeToStandardOutput(text) ? 0 : writeFault;
    if (const char *why = refusal(name, rec, sourceName)) {
        std::fprintf(stderr, "%s: Runtime error %d : access denied : %s%s\n", sourceName.c_str(),
                     accessDenied, name.c_str(), why);
        return accessDenied;
    }
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "%s: листинг не записан: %s\n", name.c_str(), std::strerror(errno));
        return writeFault;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 || done < text.size()) {
        std::fprintf(stderr, "%s: листинг не записан до конца\n", name.c_str());
        return writeFault;
    }
    return 0;
}

} // namespace

int writeViews(const ViewRequest &request, const Recording &rec, const std::string &sourceName) {
    int code = 0;
    if (request.tokens && !rec.tokenFileName.empty() &&
        !writeToStandardOutput(tokenListing(readAll(rec.tokenFileName), rec)))
        code = writeFault;
    if (request.listing && rec.exitCode == 0 && rec.codeStarted) {
        std::string name =
            request.listingTo.empty() ? listingNameFor(rec.imageFileName) : request.listingTo;
        int listed = writeListing(name, listingText(rec, sourceName), rec, sourceName);
        if (listed != 0) code = listed;
    }
    return code;
}
