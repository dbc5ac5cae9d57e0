// DOS as the reference: the programs that read no keys run in DOSBox too, headless, with their
// output redirected to a file inside DOS, and comrun (with --raw) must write the same bytes.
#include "harness/harness.h"
#include "images.h"
#include "piperun.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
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

} // namespace

TEST(ComrunDosbox, SameOutputAsDos) {
    const std::string dosbox = findInPath("dosbox");
    if (dosbox.empty()) GTEST_SKIP() << "dosbox is not installed";
    const auto &cases = images::outputCases();
    harness::TempDir dir;
    const std::string drive = dir.file("c");
    std::filesystem::create_directory(drive);
    for (std::size_t i = 0; i < cases.size(); ++i)
        harness::writeFile(drive + "/" + imageName(i) + ".COM", cases[i].image);
    dir.write("dosbox.conf", dosboxConfig(drive, cases.size()));

    piperun::Run run = piperun::command(dosbox, {"-conf", dir.file("dosbox.conf")});
    run.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", dir.path()}};
    run.timeout = std::chrono::milliseconds(60000);
    auto dos = piperun::run(run);
    ASSERT_FALSE(dos.timedOut) << dos.describe();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto reference = harness::readFile(drive + "/" + imageName(i) + ".TXT");
        ASSERT_TRUE(reference.has_value()) << "DOSBox wrote no output file\n" << dos.describe();
        auto ours = piperun::run(
            piperun::command(COMRUN_PATH, {"--raw", drive + "/" + imageName(i) + ".COM"}));
        EXPECT_EQ(harness::toHex(ours.out), harness::toHex(*reference));
    }
}
