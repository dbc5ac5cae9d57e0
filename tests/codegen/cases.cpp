/*
 * Turns each table case into one run of the compiler through the harness and checks what came out.
 * expectImage wants exit code 0 and compares the written image byte by byte; expectError wants
 * exit code 1 and searches the captured screen for the report. Both take their source from the
 * case, often framed by program, and leave failures with the running test.
 */
#include "cases.h"

#include "harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace codegen_cases {

namespace {

// The report texts of the errors that pass 2 raises.
const std::map<int, std::string> &messages() {
    // Built on the first call and shared afterwards. Codes 27 and 30 have no entry, so at() throws
    // for a case that names one.
    static const std::map<int, std::string> texts{
        {3, "Где Ваши переменные ?"},
        {4, "Объявление переменных !"},
        {5, "Где тип данных ?"},
        {6, "Поставьте ; !"},
        {7, "Поставьте [ !"},
        {8, "Укажите размер массива !"},
        {9, "Поставьте ] !"},
        {10, "Поставьте of !"},
        {11, "Где операторы ?"},
        {12, "Где переменная ?"},
        {13, "Поставьте = !"},
        {14, "Поставьте { !"},
        {15, "Поставьте to !"},
        {16, "Поставьте do !"},
        {17, "Поставьте ( !"},
        {18, "Поставьте { (выражение) или \" (строка) !"},
        {19, "Поставьте \" !"},
        {20, "Поставьте ) !"},
        {21, "Поставьте : !"},
        {22, "Поставьте , !"},
        {23, "Где знак сравнения ?"},
        {24, "Где логическая функция или then ?"},
        {25, "Где if ?"},
        {26, "Несоответствие типов !"},
        {28, "Поставьте число !"},
        {29, "Поставьте ) !"},
        {31, "Поставьте * или / !"},
        {32, "Структура слишком большая !"},
    };
    return texts;
}

// Small images compare as hex text, so that a failure shows both in full; a long one shows
// where the first difference lies.
void expectSameBytes(const std::string &actual, const std::string &expected) {
    if (actual.size() <= 2048 && expected.size() <= 2048) {
        EXPECT_EQ(harness::toHex(actual), harness::toHex(expected));
        return;
    }
    // Given both ends, mismatch stops at the shorter image, so a truncated image differs at its
    // own length.
    auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (diff.first == actual.end() && diff.second == expected.end()) return;
    std::size_t at = diff.first - actual.begin();
    // Offsets are unsigned, so the 16 bytes of context are cut off at the start: 5 gives 0, 3000
    // gives 2984.
    std::size_t from = at < 16 ? 0 : at - 16;
    ADD_FAILURE() << "images differ from offset " << at << " (sizes " << actual.size() << " and "
                  << expected.size() << " expected)\n  actual from " << from << ": "
                  << harness::toHex(actual.substr(from, 48)) << "\nexpected from " << from << ": "
                  << harness::toHex(expected.substr(from, 48));
}

} // namespace

std::string program(std::string_view declarations, std::string_view statements) {
    std::string text = "var\n";
    text += declarations;
    text += "endvar\nbegin\n";
    text += statements;
    text += "end\n";
    return text;
}

std::string zeros(int n) {
    std::string hex;
    for (int i = 0; i < n; ++i) hex += "00";
    return hex;
}

void expectImage(const ImageCase &c) {
    auto result = harness::compile(COMPILER_PATH, c.source);
    // ASSERT leaves this function at once, which keeps the image below from being dereferenced
    // when empty.
    ASSERT_TRUE(result.run.ok()) << result.run.describe();
    EXPECT_EQ(result.run.exitCode, 0) << result.run.describe();
    ASSERT_TRUE(result.image.has_value()) << "no image written";
    expectSameBytes(*result.image, harness::fromHex(c.image));
}

std::optional<std::string> expectError(const ErrorCase &c) {
    auto result = harness::compile(COMPILER_PATH, c.source);
    // ASSERT needs a void function, so these checks record a failure and go on.
    EXPECT_TRUE(result.run.ok()) << result.run.describe();
    EXPECT_EQ(result.run.exitCode, 1) << result.run.describe();
    const std::string line = "Ошибка " + std::to_string(c.error) + " : " + messages().at(c.error);
    // Rows count from 1; a search without a hit ends at screenRows + 1.
    int row = 1;
    while (row <= harness::screenRows && result.run.row(row).rfind("Ошибка ", 0) != 0) ++row;
    if (row > harness::screenRows) {
        ADD_FAILURE() << "no report\n" << result.run.describe();
    } else {
        EXPECT_EQ(result.run.row(row), line) << result.run.describe();
        // The echo row, if any, then the place of the error.
        if (!c.echo.empty()) {
            // An empty echo skips this check, and the place row is then expected directly below
            // the message.
            EXPECT_EQ(result.run.row(row + 1), c.echo) << result.run.describe();
            ++row;
        }
        EXPECT_EQ(result.run.row(row + 1).rfind("Строка ", 0), 0u) << result.run.describe();
    }
    return result.image;
}

} // namespace codegen_cases
