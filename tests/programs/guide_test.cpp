// Keeps the learner's guide, the cookbook and the error page, in both languages, honest: every
// example program in them is compiled, and run where the document shows its output, and the
// result must be what the document says.
//
// How a document marks its examples (the guide explains it to its readers at its end):
//   ```src [file=examples/NAME.src] [error=N] [exit=N]
//   a whole program
//   ```
//   <!-- keys: 12\n -->        optional: the keys typed, \n Enter, \b Backspace, \\, \xHH
//   ```output                  required unless error= is given: what the program prints
//   ```
//   ```stderr                  optional: what comrun writes on standard error
//   ```
//   ```report                  optional after error=: what the compiler prints after its prompt
//   ```
//   ```warnings                optional after the output of a program that compiles: what
//   ```                        `compiler -q prog.src` writes on standard error (none if absent)
// Keys, output and stderr may come again for another run of the same program. Prose may stand
// between a src block and the blocks that belong to it. Output is what comrun writes into a
// pipe (UTF-8, LF), compared as a terminal shows it (see programs::asShown).
#include "programs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using programs::asShown;

struct Example {
    std::string document; // file name below docs/, for messages and test names
    int line = 0;         // of the opening fence
    std::string source;
    std::string file; // file= option, empty when not given
    int error = -1;   // error= option
    int exitCode = 0; // exit= option
    struct Run {
        std::string keys;
        std::string output;
        bool hasStderr = false;
        std::string stderrText;
    };
    std::vector<Run> runs; // one for each output block
    bool hasReport = false;
    std::string report;
    std::string warnings; // the command line's warnings, empty when the program gets none
};

struct Document {
    std::string name;
    bool readable = false;
    std::string text;
    std::vector<Example> examples;
    std::vector<std::string> problems; // mistakes in the marking itself
};

struct Item {
    enum class Kind { Block, Keys } kind;
    int line;
    std::string language; // Block: the first word of the info string
    std::vector<std::string> options;
    std::string body; // Block: its lines; Keys: the unescaped keys
};

// \n Enter, \b Backspace, \\ backslash, \xHH any byte. False on anything else after a backslash.
bool unescapeKeys(const std::string &text, std::string &keys) {
    keys.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            keys += text[i];
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
        case 'n':
            keys += '\n';
            break;
        case 'b':
            keys += '\b';
            break;
        case '\\':
            keys += '\\';
            break;
        case 'x': {
            std::string hex = text.substr(i + 1, 2);
            if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[1])))
                return false;
            keys += static_cast<char>(std::stoi(hex, nullptr, 16));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::vector<Item> itemsOf(Document &doc) {
    static const std::regex keysComment(R"(^<!-- keys: (.*) -->$)");
    std::vector<Item> items;
    std::istringstream in(doc.text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::smatch m;
        if (line.starts_with("```")) {
            Item block{Item::Kind::Block, number, "", words(line.substr(3)), ""};
            if (!block.options.empty()) {
                block.language = block.options.front();
                block.options.erase(block.options.begin());
            }
            bool closed = false;
            while (std::getline(in, line)) {
                ++number;
                if (line.starts_with("```")) {
                    closed = true;
                    break;
                }
                block.body += line + "\n";
            }
            if (!closed)
                doc.problems.push_back("line " + std::to_string(block.line) +
                                       ": the block is never closed");
            items.push_back(std::move(block));
        } else if (std::regex_match(line, m, keysComment)) {
            Item keys{Item::Kind::Keys, number, "", {}, ""};
            if (!unescapeKeys(m[1].str(), keys.body))
                doc.problems.push_back("line " + std::to_string(number) +
                                       ": a key escape other than \\n, \\b, \\\\, \\xHH");
            items.push_back(std::move(keys));
        }
    }
    return items;
}

bool isBlock(const Item &item, const char *language) {
    return item.kind == Item::Kind::Block && item.language == language;
}

bool parseNumber(const std::string &text, int &value) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    value = std::stoi(text);
    return true;
}

Document readDocument(const std::string &name) {
    Document doc;
    doc.name = name;
    std::ifstream in(programs::sourceRoot + "/docs/" + name, std::ios::binary);
    if (!in) return doc;
    doc.readable = true;
    doc.text.assign(std::istreambuf_iterator<char>(in), {});

    std::vector<Item> items = itemsOf(doc);
    std::vector<bool> claimed(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!isBlock(items[i], "src")) continue;
        claimed[i] = true;
        Example ex;
        ex.document = name;
        ex.line = items[i].line;
        ex.source = items[i].body;
        std::string where = "line " + std::to_string(ex.line) + ": ";
        for (const std::string &option : items[i].options) {
            std::size_t eq = option.find('=');
            std::string key = option.substr(0, eq),
                        value = eq == option.npos ? "" : option.substr(eq + 1);
            bool good = eq != option.npos;
            if (key == "file")
                ex.file = value;
            else if (key == "error")
                good = good && parseNumber(value, ex.error);
            else if (key == "exit")
                good = good && parseNumber(value, ex.exitCode);
            else
                good = false;
            if (!good || value.empty()) doc.problems.push_back(where + "bad option " + option);
        }
        std::size_t next = i + 1;
        for (;;) {
            Example::Run run;
            bool keys = next < items.size() && items[next].kind == Item::Kind::Keys;
            if (keys) {
                run.keys = items[next].body;
                claimed[next++] = true;
            }
            if (next >= items.size() || !isBlock(items[next], "output")) {
                if (keys) doc.problems.push_back(where + "keys without an output block after them");
                break;
            }
            run.output = items[next].body;
            claimed[next++] = true;
            if (next < items.size() && isBlock(items[next], "stderr")) {
                run.hasStderr = true;
                run.stderrText = items[next].body;
                claimed[next++] = true;
            }
            ex.runs.push_back(std::move(run));
        }
        if (ex.runs.empty() && next < items.size() && isBlock(items[next], "report")) {
            ex.hasReport = true;
            ex.report = items[next].body;
            claimed[next] = true;
        }
        if (!ex.runs.empty() && next < items.size() && isBlock(items[next], "warnings")) {
            ex.warnings = items[next].body;
            claimed[next] = true;
        }
        if (ex.error < 0 && ex.runs.empty())
            doc.problems.push_back(where + "a program that compiles needs an output block");
        if (ex.error >= 0 && !ex.runs.empty())
            doc.problems.push_back(where + "a program with error= has no output");
        if (ex.error < 0 && ex.hasReport)
            doc.problems.push_back(where + "a report block belongs to an error= program");
        doc.examples.push_back(std::move(ex));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        bool marking = items[i].kind == Item::Kind::Keys || isBlock(items[i], "output") ||
                       isBlock(items[i], "stderr") || isBlock(items[i], "report") ||
                       isBlock(items[i], "warnings");
        if (marking && !claimed[i])
            doc.problems.push_back("line " + std::to_string(items[i].line) +
                                   ": belongs to no src block");
    }
    return doc;
}

// The English documents, then their Russian versions.
const std::vector<std::string> documentNames = {"LANGUAGE.md",    "ERRORS.md",    "COOKBOOK.md",
                                                "ru/LANGUAGE.md", "ru/ERRORS.md", "ru/COOKBOOK.md"};

const Document &document(const std::string &name) {
    static std::map<std::string, Document> documents;
    auto it = documents.find(name);
    if (it == documents.end()) it = documents.emplace(name, readDocument(name)).first;
    return it->second;
}

std::vector<Example> allExamples() {
    std::vector<Example> all;
    for (const std::string &name : documentNames)
        for (const Example &ex : document(name).examples) all.push_back(ex);
    return all;
}

void PrintTo(const Example &ex, std::ostream *out) {
    *out << "docs/" << ex.document << " line " << ex.line;
}

harness::PipeResult compileOnTheCommandLine(const programs::Compiled &compiled) {
    harness::PipeRun command;
    command.program = programs::compiler;
    command.args = {"-q", "prog.src"};
    command.workDir = compiled.dir.path();
    return harness::runWithoutTerminal(command);
}

// The command line reports the error the dialogue reports, at the same place:
// "Ошибка N : text" and "Строка L, позиция C: " make "prog.src:L:C: ошибка N: text".
void expectSameErrorOnTheCommandLine(const programs::Compiled &compiled) {
    static const std::regex message(R"(^Ошибка (\d+) : ([^\r\n]*))");
    static const std::regex place(R"(Строка (\d+), позиция (\d+): )");
    std::smatch m, p;
    ASSERT_TRUE(std::regex_search(compiled.report, m, message)) << compiled.report;
    std::string expected = "prog.src";
    if (std::regex_search(compiled.report, p, place))
        expected += ":" + p[1].str() + ":" + p[2].str();
    expected += ": ошибка " + m[1].str() + ": " + m[2].str();
    harness::PipeResult r = compileOnTheCommandLine(compiled);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), expected) << r.err;
}

class DocumentedExample : public testing::TestWithParam<Example> {};

TEST_P(DocumentedExample, DoesWhatTheDocumentSays) {
    const Example &ex = GetParam();
    SCOPED_TRACE("docs/" + ex.document + " line " + std::to_string(ex.line));
    if (!ex.file.empty()) {
        std::optional<std::string> file = harness::readFile(programs::sourceRoot + "/" + ex.file);
        ASSERT_TRUE(file) << ex.file << " does not exist";
        EXPECT_EQ(*file, ex.source) << "the document's copy of " << ex.file << " differs from it";
    }
    programs::Compiled compiled = programs::compileSource(ex.source);
    ASSERT_TRUE(compiled.run.ok()) << compiled.describe();
    if (ex.error >= 0) {
        EXPECT_EQ(compiled.run.exitCode, 1) << compiled.describe();
        EXPECT_EQ(programs::errorNumber(compiled.report), ex.error) << compiled.describe();
        if (ex.hasReport) {
            EXPECT_EQ(asShown(compiled.report), asShown(ex.report));
        }
        expectSameErrorOnTheCommandLine(compiled);
        return;
    }
    ASSERT_TRUE(compiled.succeeded()) << compiled.describe();
    for (const Example::Run &run : ex.runs) {
        SCOPED_TRACE("keys \"" + run.keys + "\"");
        harness::PipeResult ran = programs::runProgram(compiled, run.keys, programs::Output::Text);
        ASSERT_TRUE(ran.ok()) << ran.describe();
        EXPECT_EQ(ran.exitCode, ex.exitCode) << ran.describe();
        if (run.hasStderr) {
            EXPECT_EQ(asShown(ran.err), asShown(run.stderrText));
        } else if (ex.exitCode == 0) {
            EXPECT_EQ(ran.err, "") << ran.describe();
        }
        EXPECT_EQ(asShown(ran.out), asShown(run.output));
    }
    // On the command line: the warnings the document shows, and none where it shows none.
    harness::PipeResult warned = compileOnTheCommandLine(compiled);
    ASSERT_TRUE(warned.ok()) << warned.describe();
    EXPECT_EQ(warned.exitCode, 0) << warned.describe();
    EXPECT_EQ(warned.err, ex.warnings);
}

std::string exampleName(const testing::TestParamInfo<Example> &info) {
    std::string name = info.param.document + "_line_" + std::to_string(info.param.line);
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Docs, DocumentedExample, testing::ValuesIn(allExamples()), exampleName);

TEST(Documents, MarkTheirExamplesCorrectly) {
    for (const std::string &name : documentNames) {
        const Document &doc = document(name);
        ASSERT_TRUE(doc.readable) << "docs/" << name << " cannot be read";
        EXPECT_FALSE(doc.examples.empty()) << "docs/" << name << " has no src block";
        for (const std::string &problem : doc.problems)
            ADD_FAILURE() << "docs/" << name << " " << problem;
    }
}

TEST(Documents, NameOnlyExampleFilesThatExist) {
    static const std::regex mention(R"(examples/([a-z0-9]+\.src))");
    for (const std::string &name : documentNames) {
        const std::string &text = document(name).text;
        for (std::sregex_iterator it(text.begin(), text.end(), mention), end; it != end; ++it)
            EXPECT_TRUE(std::filesystem::exists(programs::sourceRoot + "/" + it->str()))
                << "docs/" << name << " names " << it->str();
    }
}

// Each Russian page is the English one for a learner who reads Russian: not a word-for-word
// rendering, but the same programs, in the same order, with the same keys and the same results
// and warnings.
TEST(Documents, RussianPagesShowTheSameExamples) {
    for (const char *name : {"LANGUAGE.md", "ERRORS.md", "COOKBOOK.md"}) {
        const std::vector<Example> &english = document(name).examples;
        const std::vector<Example> &russian = document(std::string("ru/") + name).examples;
        EXPECT_EQ(english.size(), russian.size()) << "examples in docs/" << name << " and its twin";
        for (std::size_t i = 0; i < english.size() && i < russian.size(); ++i) {
            const Example &en = english[i], &ru = russian[i];
            SCOPED_TRACE("docs/" + std::string(name) + " line " + std::to_string(en.line) +
                         ", docs/ru/" + name + " line " + std::to_string(ru.line));
            EXPECT_EQ(en.source, ru.source);
            EXPECT_EQ(en.file, ru.file);
            EXPECT_EQ(en.error, ru.error);
            EXPECT_EQ(en.exitCode, ru.exitCode);
            EXPECT_EQ(en.hasReport, ru.hasReport);
            EXPECT_EQ(en.report, ru.report);
            EXPECT_EQ(en.warnings, ru.warnings);
            ASSERT_EQ(en.runs.size(), ru.runs.size());
            for (std::size_t r = 0; r < en.runs.size(); ++r) {
                EXPECT_EQ(en.runs[r].keys, ru.runs[r].keys);
                EXPECT_EQ(en.runs[r].output, ru.runs[r].output);
                EXPECT_EQ(en.runs[r].hasStderr, ru.runs[r].hasStderr);
                EXPECT_EQ(en.runs[r].stderrText, ru.runs[r].stderrText);
            }
        }
    }
}

// The cookbook, in both languages, solves its ten tasks in ten numbered sections, each with a
// whole program that compiles and whose output is shown (and so checked).
TEST(Documents, CookbookSolvesTenTasks) {
    static const std::regex section(R"(^## ([0-9]+)\. )");
    for (const char *name : {"COOKBOOK.md", "ru/COOKBOOK.md"}) {
        SCOPED_TRACE(std::string("docs/") + name);
        const Document &doc = document(name);
        std::vector<std::pair<int, int>> sections; // number, line of the heading
        std::istringstream in(doc.text);
        int number = 0;
        bool fenced = false;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (line.starts_with("```")) fenced = !fenced;
            std::smatch m;
            if (!fenced && std::regex_search(line, m, section))
                sections.emplace_back(std::stoi(m[1].str()), number);
        }
        ASSERT_EQ(sections.size(), 10u) << "numbered sections";
        for (std::size_t i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i].first, static_cast<int>(i + 1)) << "section numbers in order";
            int from = sections[i].second;
            int to = i + 1 < sections.size() ? sections[i + 1].second : number + 1;
            int solved = 0;
            for (const Example &ex : doc.examples)
                if (ex.line > from && ex.line < to && ex.error < 0 && !ex.runs.empty()) ++solved;
            EXPECT_GE(solved, 1) << "section " << sections[i].first
                                 << " has no program with its output";
        }
    }
}

// The files that the READMEs, the documents and the manual pages name by their path in the
// source tree (docs/..., examples/..., tests/...) are there.
TEST(Documents, NameOnlyFilesThatExist) {
    // Not the tail of a longer path such as playground/tests/.
    static const std::regex path(
        R"((^|[^A-Za-z0-9_/.-])((docs|examples|tests)/[A-Za-z0-9_/.-]*[A-Za-z0-9_]))");
    std::vector<std::string> pages = {
        "README.md",          "README.ru.md",     "docs/compiler.1",    "docs/comrun.1",
        "docs/ru/compiler.1", "docs/ru/comrun.1", "docs/PLAYGROUND.md", "docs/ru/PLAYGROUND.md"};
    for (const std::string &name : documentNames) pages.push_back("docs/" + name);
    for (const std::string &page : pages) {
        std::optional<std::string> text = harness::readFile(programs::sourceRoot + "/" + page);
        ASSERT_TRUE(text) << page << " cannot be read";
        for (std::sregex_iterator it(text->begin(), text->end(), path), end; it != end; ++it) {
            std::string named = (*it)[2].str();
            if (named.find("NAME") != named.npos) continue; // a pattern, not a file
            EXPECT_TRUE(std::filesystem::exists(programs::sourceRoot + "/" + named))
                << page << " names " << named;
        }
    }
}

// The error page, in both languages, has a program for every message that the compiler can
// print, and its headings carry the texts that the compiler prints.
TEST(Documents, ErrorPageCoversEveryNumberedError) {
    struct Page {
        const char *name;
        const char *heading; // the word before the number
    };
    for (const Page page : {Page{"ERRORS.md", "Error"}, Page{"ru/ERRORS.md", "Ошибка"}}) {
        SCOPED_TRACE(std::string("docs/") + page.name);
        const Document &doc = document(page.name);
        std::set<int> shown;
        for (const Example &ex : doc.examples)
            if (ex.error >= 0) shown.insert(ex.error);
        std::set<int> expected;
        for (int n = 0; n <= 32; ++n)
            if (n != 27 && n != 30) expected.insert(n); // texts that no check prints
        EXPECT_EQ(shown, expected);

        const std::regex heading("^### " + std::string(page.heading) + " ([0-9]+): (.*)$");
        std::set<int> headed;
        std::istringstream in(doc.text);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_match(line, m, heading)) continue;
            int n = std::stoi(m[1].str());
            headed.insert(n);
            for (const Example &ex : doc.examples) {
                if (ex.error != n || !ex.hasReport) continue;
                std::string first = ex.report.substr(0, ex.report.find('\n'));
                EXPECT_EQ(first, "Ошибка " + m[1].str() + " : " + m[2].str())
                    << "heading of error " << n;
            }
        }
        std::set<int> all;
        for (int n = 0; n <= 32; ++n) all.insert(n);
        EXPECT_EQ(headed, all) << "every message 0 to 32 has a heading";
    }
}

// The anchor a heading gets on the forge that shows these pages: lowercase, blanks become
// hyphens, punctuation is dropped; Latin and Cyrillic letters, digits, "-" and "_" stay.
std::string anchorOf(const std::string &heading) {
    std::string out;
    for (std::size_t i = 0; i < heading.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(heading[i]);
        if (c < 0x80) {
            if (std::isalnum(c) || c == '-' || c == '_')
                out += static_cast<char>(std::tolower(c));
            else if (c == ' ')
                out += '-';
            continue;
        }
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::string letter = heading.substr(i, length);
        i += length - 1;
        if (length != 2 || (c != 0xD0 && c != 0xD1)) continue; // not Cyrillic: punctuation
        unsigned second = static_cast<unsigned char>(letter[1]);
        if (c == 0xD0 && second >= 0x90 && second <= 0x9F) // А to П
            letter[1] = static_cast<char>(second + 0x20);
        else if (c == 0xD0 && second >= 0xA0 && second <= 0xAF) // Р to Я
            letter = std::string("\xD1") + static_cast<char>(second - 0x20);
        else if (c == 0xD0 && second == 0x81) // Ё
            letter = "\xD1\x91";
        out += letter;
    }
    return out;
}

// Every link between the pages (the READMEs and the documents under docs/) leads to a file
// that exists, and a link to a heading to a heading that is there.
TEST(Documents, LinksLeadToPagesAndHeadingsThatExist) {
    static const std::regex link(R"(\]\(([^)\s]+)\))");
    static const std::regex heading(R"(^#+ (.*)$)");
    std::vector<std::string> pages = {"README.md", "README.ru.md", "docs/PLAYGROUND.md",
                                      "docs/ru/PLAYGROUND.md"};
    for (const std::string &name : documentNames) pages.push_back("docs/" + name);
    for (const std::string &page : pages) {
        std::optional<std::string> text = harness::readFile(programs::sourceRoot + "/" + page);
        ASSERT_TRUE(text) << page << " cannot be read";
        std::filesystem::path folder = std::filesystem::path(page).parent_path();
        for (std::sregex_iterator it(text->begin(), text->end(), link), end; it != end; ++it) {
            std::string target = (*it)[1].str();
            if (target.find("://") != target.npos) continue;
            std::size_t hash = target.find('#');
            std::string file = target.substr(0, hash);
            std::string linked = file.empty() ? page : (folder / file).lexically_normal().string();
            std::optional<std::string> other =
                harness::readFile(programs::sourceRoot + "/" + linked);
            if (!other) {
                ADD_FAILURE() << page << " links to " << target << ", which does not exist";
                continue;
            }
            if (hash == target.npos) continue;
            std::set<std::string> anchors;
            std::istringstream in(*other);
            bool fenced = false;
            for (std::string line; std::getline(in, line);) {
                if (line.starts_with("```")) fenced = !fenced;
                std::smatch m;
                if (!fenced && std::regex_match(line, m, heading)) anchors.insert(anchorOf(m[1]));
            }
            EXPECT_TRUE(anchors.count(target.substr(hash + 1)))
                << page << " links to " << target << ", a heading that is not there";
        }
    }
}

} // namespace
