// The compiler as the page calls it: a source text in; the exit code, the report as the
// command line gives it, the image and the token file out. Each call is a whole run of the
// same driver as the native program's `compiler NAME.src`.
#include "codegen/recorder.h"
#include "diagnostics/diagnosis.h"
#include "driver/driver.h"
#include "driver/inprocess.h"
#include "playground/wasm/memory.h"

#include <cstddef>
#include <cstdint>
#include <emscripten/emscripten.h>
#include <string>

namespace {

struct Compiled {
    std::string report, image, tokens;
    std::string name;    // NAME.src
    Recording recording; // the page's compile, for its listing
};
Compiled compiled;

std::string withoutExtension(const std::string &name) {
    return name.size() > 4 ? name.substr(0, name.size() - 4) : name;
}

const std::string &fileOrNothing(const std::string &name) {
    static const std::string nothing;
    const std::string *bytes = memoryFile(name);
    return bytes ? *bytes : nothing;
}

} // namespace

const Recording &pageRecording() {
    return compiled.recording;
}

const std::string &pageSourceName() {
    return compiled.name;
}

int compileInMemory(const char *name, const char *source, size_t length, Recording *recording) {
    clearMemoryFiles();
    putMemoryFile(name, std::string(source, length));
    RunSetup setup{compilerStackBudget};
    setup.sourceName = name;
    setup.recording = recording;
    setup.warnings = true;
    int exitCode = runCompiler(setup);
    std::string base = withoutExtension(name);
    compiled.report = consoleText();
    compiled.image = fileOrNothing(base + ".com");
    compiled.tokens = fileOrNothing(base + ".skn");
    clearMemoryFiles();
    return exitCode;
}

extern "C" {

// name is the source's file name as a learner would type it (UTF-8, ending in ".src").
EMSCRIPTEN_KEEPALIVE int compileSource(const char *name, const char *source, size_t length) {
    compiled.recording = Recording{};
    compiled.name = name;
    return compileInMemory(name, source, length, &compiled.recording);
}

// The place of the last compile's error: line and column from 1, 0 when it is not known.
EMSCRIPTEN_KEEPALIVE double errorLine() {
    return static_cast<double>(diagnosis.line);
}
EMSCRIPTEN_KEEPALIVE double errorColumn() {
    return static_cast<double>(diagnosis.column);
}
EMSCRIPTEN_KEEPALIVE const char *reportText() {
    return compiled.report.data();
}
EMSCRIPTEN_KEEPALIVE size_t reportLength() {
    return compiled.report.size();
}
EMSCRIPTEN_KEEPALIVE const char *imageBytes() {
    return compiled.image.data();
}
EMSCRIPTEN_KEEPALIVE size_t imageLength() {
    return compiled.image.size();
}
EMSCRIPTEN_KEEPALIVE const char *tokenBytes() {
    return compiled.tokens.data();
}
EMSCRIPTEN_KEEPALIVE size_t tokenLength() {
    return compiled.tokens.size();
}
}
