/*
 * Runs the compiler inside the calling process with a recording attached, either on the given file
 * or on a copy of its text. The copying way ends in compileRecorded too, so both fill the
 * recording alike.
 */
#include "driver/inprocess.h"

#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

int compileRecorded(const std::string &sourcePath, Recording &rec) {
    rec = Recording{};
    RunSetup setup{compilerStackBudget, sourcePath.c_str(), &rec};
    return runCompiler(setup);
}

namespace {

// A private folder and the three files the compiler makes in it, removed with it.
struct AsideFolder {
    std::string path;
    ~AsideFolder() {
        if (path.empty()) return;
        for (const char *name : {"/p.src", "/p.skn", "/p.com"}) ::unlink((path + name).c_str());
        ::rmdir(path.c_str());
    }
};

} // namespace

bool compileAside(const std::string &sourcePath, Recording &rec) {
    std::ifstream in(sourcePath, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/compile-XXXXXX";
    // The folder's path stays empty until mkdtemp has succeeded, so a failure leaves the
    // destructor nothing to remove.
    AsideFolder folder;
    if (!::mkdtemp(pattern.data())) return false;
    folder.path = pattern;
    std::ofstream out(folder.path + "/p.src", std::ios::binary);
    out << text;
    // Closing flushes the buffered text, so the test below also sees a write that failed late.
    out.close();
    if (!out) return false;
    // The exit code is dropped: true means the copy was handed to the compiler, not that the
    // program compiled.
    compileRecorded(folder.path + "/p.src", rec);
    return true;
}
