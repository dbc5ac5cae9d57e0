// What every compiler case checks the same way: the run ended by itself with the terminal given
// back, and the screen below the prompt shows exactly the expected rows.
#pragma once

#include "harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace compilertest {

inline const std::string compiler = COMPILER_PATH;

inline const std::string prompt(harness::compilerPrompt);

inline std::string yellow(std::size_t n) {
    return std::string(n, 'Y');
}

// The run ended on its own, gave the terminal back in canonical mode with echo, and left the
// default colour behind.
inline void expectCleanEnd(const harness::TerminalResult &r) {
    EXPECT_TRUE(r.ok()) << r.describe();
    EXPECT_TRUE(r.terminalRestored) << "the terminal was left in raw mode\n" << r.describe();
    EXPECT_TRUE(r.colourReset) << "the colour was not set back\n" << r.describe();
}

// The screen: the prompt with the reply on row 1, then `rows` from row 2 on (every other row
// empty), with the colour masks given (missing masks: default colour), the cursor at column 1
// of `cursorRow`, and the exit code.
struct Screen {
    std::vector<std::string> rows;
    std::vector<std::string> masks;
    int cursorRow;
    int exitCode;
};

inline void expectScreen(const harness::TerminalResult &r, const std::string &reply,
                         const Screen &want) {
    expectCleanEnd(r);
    std::string first = prompt + reply;
    while (!first.empty() && first.back() == ' ')
        first.pop_back(); // rows come without trailing blanks
    EXPECT_EQ(r.row(1), first) << r.describe();
    EXPECT_EQ(r.mask(1), "") << r.describe();
    for (int n = 2; n <= harness::screenRows; ++n) {
        std::size_t i = static_cast<std::size_t>(n - 2);
        EXPECT_EQ(r.row(n), i < want.rows.size() ? want.rows[i] : "") << "row " << n << "\n"
                                                                      << r.describe();
        EXPECT_EQ(r.mask(n), i < want.masks.size() ? want.masks[i] : "")
            << "colours of row " << n << "\n"
            << r.describe();
    }
    EXPECT_EQ(r.cursorRow, want.cursorRow) << r.describe();
    EXPECT_EQ(r.cursorColumn, 1) << r.describe();
    EXPECT_TRUE(r.exited) << r.describe();
    EXPECT_EQ(r.exitCode, want.exitCode) << r.describe();
}

inline std::size_t charsOf(const std::string &utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// The rows that follow a report in the dialogue: "Строка L, позиция C: " with the source line,
// a caret under column C in colour 14, then each hint.
struct Place {
    int line, column;
    std::string text;                    // the source line as shown
    std::vector<std::string> hints = {}; // without "Подсказка: "
};

inline std::string placeLead(const Place &p) {
    return "Строка " + std::to_string(p.line) + ", позиция " + std::to_string(p.column) + ": ";
}

// A row as the 80-column screen shows it: wrapped, each part with its part of the mask, blanks
// and '.' trimmed at the ends.
inline void addRow(Screen &want, const std::string &text, const std::string &mask) {
    std::vector<std::size_t> starts; // byte offset of every character
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    std::size_t chars = starts.size();
    for (std::size_t from = 0; from == 0 || from < chars; from += harness::screenColumns) {
        std::size_t to = std::min(chars, from + harness::screenColumns);
        std::size_t a = from < chars ? starts[from] : text.size();
        std::size_t b = to < chars ? starts[to] : text.size();
        std::string row = text.substr(a, b - a),
                    part = mask.size() > from ? mask.substr(from, to - from) : "";
        while (!row.empty() && row.back() == ' ') row.pop_back();
        while (!part.empty() && part.back() == '.') part.pop_back();
        want.rows.push_back(row);
        want.masks.push_back(part);
        ++want.cursorRow;
    }
}

// The screen with the place rows added after `want`'s rows.
inline Screen withPlace(Screen want, const Place &p) {
    want.masks.resize(want.rows.size());
    std::size_t blanks = charsOf(placeLead(p)) + static_cast<std::size_t>(p.column) - 1;
    addRow(want, placeLead(p) + p.text, "");
    addRow(want, std::string(blanks, ' ') + "^", std::string(blanks, '.') + "Y");
    for (const std::string &h : p.hints) addRow(want, "Подсказка: " + h, "");
    return want;
}

// Every file and folder below `dir`, as paths relative to it.
inline std::set<std::string> filesIn(const harness::TempDir &dir) {
    std::set<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir.path()))
        out.insert(e.path().lexically_relative(dir.path()).string()); // links not followed
    return out;
}

inline const std::string errorLine0 = "Ошибка 0 : Неизвестный символ";
inline const std::string errorLine1 = "Ошибка 1 : Где var ?";
inline const std::string errorLine32 = "Ошибка 32 : Структура слишком большая !";

} // namespace compilertest
