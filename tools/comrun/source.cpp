#include "source.h"

#include "codegen/image.h"
#include "driver/inprocess.h"

int KnownSource::lineAt(uint16_t address) const {
    if (address < imageOrigin || size_t{address} - imageOrigin >= rec.image.size()) return 0;
    return rec.lineOfPosition(static_cast<uint16_t>(address - imageOrigin));
}

std::string sourceBeside(const std::string &imagePath) {
    const std::string suffix = ".com";
    if (imagePath.size() <= suffix.size() ||
        imagePath.compare(imagePath.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "";
    return imagePath.substr(0, imagePath.size() - suffix.size()) + ".src";
}

std::unique_ptr<KnownSource> knownFrom(const std::string &sourcePath, Recording rec) {
    auto known = std::make_unique<KnownSource>();
    known->path = sourcePath;
    known->rec = std::move(rec);
    known->vars = variablesOf(known->rec);
    return known;
}

std::unique_ptr<KnownSource> learnSource(const std::string &sourcePath,
                                         const std::vector<uint8_t> &image, std::string &why) {
    Recording rec;
    if (!compileAside(sourcePath, rec)) {
        why = "cannot read " + sourcePath;
        return nullptr;
    }
    if (rec.exitCode != 0 || !rec.codeStarted) {
        why = sourcePath + " does not compile";
        return nullptr;
    }
    if (rec.image != image) {
        why = sourcePath + " does not give this image (was it changed after compiling?)";
        return nullptr;
    }
    return knownFrom(sourcePath, std::move(rec));
}

std::string faultLine(const KnownSource &source, uint16_t address, const std::string &what) {
    int line = source.lineAt(address);
    if (line == 0) return "";
    return source.path + ":" + std::to_string(line) + ": " + what + ": " +
           statementText(source.rec, line);
}
