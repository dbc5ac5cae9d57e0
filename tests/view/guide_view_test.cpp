// The guide's chapter on seeing what a program does: its listing, trace and debugging session
// are what the programs print. Each block follows the src block of its program:
//   ```listing   compiler --listing=- NAME.src, standard output
//   ```trace     comrun --trace NAME.com, standard error
//   ```session   comrun --debug NAME.com on a terminal, the commands typed after each
//                "(comrun) " prompt of the block; the terminal shows the session and the
//                program's output
#include "view.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

struct ViewExample {
    std::string document; // LANGUAGE.md or ru/LANGUAGE.md
    std::string language; // listing, trace or session
    int line;
    std::string file; // examples/NAME.src of the src block before it
    std::string text;
};

std::vector<ViewExample> viewExamples(const std::string &document) {
    std::ifstream in(view::sourceRoot + "/docs/" + document);
    std::vector<ViewExample> found;
    std::string line, file;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.starts_with("```")) continue;
        std::istringstream info(line.substr(3));
        std::string language, option;
        info >> language;
        std::string body;
        int start = number;
        while (std::getline(in, line) && !line.starts_with("```")) {
            ++number;
            body += line + "\n";
        }
        ++number;
        if (language == "src") {
            file.clear();
            while (info >> option)
                if (option.starts_with("file=")) file = option.substr(5);
        } else if (language == "listing" || language == "trace" || language == "session") {
            found.push_back(ViewExample{document, language, start, file, body});
        }
    }
    return found;
}

// What a terminal shows of raw output: line ends as LF, escape sequences dropped.
std::string shown(const std::string &raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~')) ++i;
            continue;
        }
        if (raw[i] != '\r') out += raw[i];
    }
    return out;
}

// The commands of a session: what follows each prompt, Enter after each.
std::string commandsOf(const std::string &session) {
    std::istringstream in(session);
    std::string keys;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("(comrun) ")) keys += line.substr(9) + "\n";
    return keys;
}

void PrintTo(const ViewExample &ex, std::ostream *os) {
    *os << "docs/" << ex.document << ":" << ex.line << " (" << ex.language << ")";
}

class GuideView : public testing::TestWithParam<ViewExample> {};

TEST_P(GuideView, ShowsWhatTheProgramsPrint) {
    const ViewExample &ex = GetParam();
    ASSERT_FALSE(ex.file.empty()) << "line " << ex.line << ": no src block with file= before it";
    std::optional<std::string> source = harness::readFile(view::sourceRoot + "/" + ex.file);
    ASSERT_TRUE(source) << ex.file;
    std::string name = ex.file.substr(ex.file.rfind('/') + 1);
    std::string base = name.substr(0, name.size() - 4);
    harness::TempDir dir;
    if (ex.language == "listing") {
        dir.write(name, *source);
        harness::PipeResult r = view::run(view::compiler, dir, {"--listing=-", name});
        ASSERT_TRUE(r.ok()) << r.describe();
        EXPECT_EQ(r.out, ex.text);
        return;
    }
    ASSERT_TRUE(view::compileInDialogue(dir, *source, name));
    if (ex.language == "trace") {
        harness::PipeResult r = view::run(view::comrun, dir, {"--trace", base + ".com"});
        ASSERT_TRUE(r.ok()) << r.describe();
        EXPECT_EQ(r.err, ex.text);
        return;
    }
    harness::TerminalRun run;
    run.program = view::comrun;
    run.args = {"--debug", base + ".com"};
    run.workDir = dir.path();
    run.stdinData = commandsOf(ex.text);
    harness::TerminalResult r = harness::runInTerminal(run);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(shown(r.raw), ex.text);
}

std::vector<ViewExample> allViewExamples() {
    std::vector<ViewExample> all;
    for (const char *document : {"LANGUAGE.md", "ru/LANGUAGE.md"})
        for (ViewExample &ex : viewExamples(document)) all.push_back(ex);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideView, testing::ValuesIn(allViewExamples()),
                         [](const auto &info) {
                             return std::string(info.param.document.starts_with("ru/") ? "ru_"
                                                                                       : "en_") +
                                    info.param.language + "_line_" +
                                    std::to_string(info.param.line) + "_" +
                                    std::to_string(info.index);
                         });

TEST(GuideView, TheChapterHasEachKindOfBlockInBothLanguages) {
    for (const char *document : {"LANGUAGE.md", "ru/LANGUAGE.md"}) {
        std::set<std::string> kinds;
        for (const ViewExample &ex : viewExamples(document)) kinds.insert(ex.language);
        EXPECT_TRUE(kinds.count("listing") && kinds.count("trace") && kinds.count("session"))
            << "docs/" << document;
    }
}

} // namespace
