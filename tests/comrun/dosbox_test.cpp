// DOS as the reference: the programs that read no keys run in DOSBox too, headless, with their
// output redirected to a file inside DOS, and comrun (with --raw) must write the same bytes.
#include "harness/harness.h"
#include "images.h"
#include "piperun.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

std::string findInPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = folder + "/" + name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string imageName(std::size_t index) {
    return "T" + std::to_string(index);
}

// No sound, no joystick, a fast processor; the programs' output goes to files.
std::string dosboxConfig(const std::string &drive, std::size_t programs) {
    std::string config = "[sdl]\nautolock=false\n"
                         "[dosbox]\nmemsize=16\n"
                         "[cpu]\ncore=normal\ncycles=max\n"
                         "[mixer]\nnosound=true\n"
                         "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
                         "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
                         "[midi]\nmpu401=none\nmididevice=none\n"
                         "[joystick]\njoysticktype=none\n"
                         "[autoexec]\nmount c \"" +
                         drive + "\"\nc:\n";
    for (std::size_t i = 0; i < programs; ++i)
        config += imageName(i) + ".COM > " + imageName(i) + ".TXT\n";
    return config + "exit\n";
}

// Runs each image in DOSBox, its output redirected to a file inside DOS; the outputs in order
// (nullopt where DOSBox wrote none). The images are written into `dir`'s drive C.
std::vector<std::optional<std::string>> runInDos(const std::string &dosbox,
                                                 const harness::TempDir &dir,
                                                 const std::vector<std::string> &images) {
    const std::string drive = dir.file("c");
    std::filesystem::create_directory(drive);
    for (std::size_t i = 0; i < images.size(); ++i)
        harness::writeFile(drive + "/" + imageName(i) + ".COM", images[i]);
    dir.write("dosbox.conf", dosboxConfig(drive, images.size()));
    piperun::Run run = piperun::command(dosbox, {"-conf", dir.file("dosbox.conf")});
    run.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", dir.path()}};
    run.timeout = std::chrono::milliseconds(60000);
    auto dos = piperun::run(run);
    EXPECT_FALSE(dos.timedOut) << dos.describe();
    std::vector<std::optional<std::string>> outputs;
    for (std::size_t i = 0; i < images.size(); ++i)
        outputs.push_back(harness::readFile(drive + "/" + imageName(i) + ".TXT"));
    return outputs;
}

} // namespace

TEST(ComrunDosbox, SameOutputAsDos) {
    const std::string dosbox = findInPath("dosbox");
    if (dosbox.empty()) GTEST_SKIP() << "dosbox is not installed";
    const auto &cases = images::outputCases();
    harness::TempDir dir;
    std::vector<std::string> programs;
    for (const auto &c : cases) programs.push_back(c.image);
    auto outputs = runInDos(dosbox, dir, programs);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(outputs[i].has_value()) << "DOSBox wrote no output file";
        auto ours = piperun::run(
            piperun::command(COMRUN_PATH, {"--raw", dir.file("c/" + imageName(i) + ".COM")}));
        EXPECT_EQ(harness::toHex(ours.out), harness::toHex(*outputs[i]));
    }
}

// What a compile that stopped with an error leaves ends at once in DOS too, where the same
// program compiled whole prints its number: the compiler's own images, made from sources.
TEST(ComrunDosbox, FailedCompileEndsAtOnceInDos) {
    const std::string dosbox = findInPath("dosbox");
    if (dosbox.empty()) GTEST_SKIP() << "dosbox is not installed";
    const std::string head = "var\nx : integer;\nendvar\nbegin\nequal : x , {5};\n"
                             "write({x});\n";
    harness::TempDir dir;
    std::vector<std::string> programs;
    for (const std::string &source : {head + "end\n", head + "write({x});\nzz\n"}) {
        dir.write("prog.src", source);
        auto compiled = piperun::run(piperun::command(COMPILER_PATH, {"-q", dir.file("prog.src")}));
        programs.push_back(harness::readFile(dir.file("prog.com")).value_or(""));
        ASSERT_FALSE(programs.back().empty()) << compiled.describe();
    }
    ASSERT_EQ(harness::toHex(programs[1].substr(0, 2)), "CD 20");
    auto outputs = runInDos(dosbox, dir, programs);
    EXPECT_EQ(outputs[0], "00005");
    EXPECT_EQ(outputs[1], "");
}
