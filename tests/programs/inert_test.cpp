// A compile that stops half way leaves its image on disk with int 20h in place of its first
// two bytes: the bytes written are there to look at, and started, the program ends at once.
#include "programs.h"

#include <gtest/gtest.h>

using namespace programs;
using harness::toHex;

namespace {

const std::string head = "var\r\nx : integer;\r\nendvar\r\nbegin\r\nequal : x , {5};\r\n"
                         "write({x});\r\n";

TEST(InertImage, AFailedCompileCannotRun) {
    Compiled good = compileSource(head + "end\r\n");
    ASSERT_TRUE(good.succeeded()) << good.describe();
    std::string whole = good.dir.read("prog.com").value_or("");
    ASSERT_EQ(toHex(whole.substr(0, 2)), "1E B8"); // push ds; mov ax, ...
    ASSERT_EQ(runProgram(good, "").out, "00005");

    Compiled failed = compileSource(head + "write({x});\r\nzz\r\n"); // error 6 at zz
    ASSERT_EQ(errorNumber(failed.report), 6) << failed.describe();
    std::string image = failed.dir.read("prog.com").value_or("");
    ASSERT_GT(image.size(), whole.size() - 3); // everything up to the second write
    EXPECT_EQ(toHex(image.substr(0, 2)), "CD 20");
    EXPECT_EQ(image.substr(2, whole.size() - 5), whole.substr(2, whole.size() - 5));

    // comrun knows it, and says so in one line instead of running it.
    harness::PipeResult run = runProgram(failed, "");
    ASSERT_TRUE(run.ok() && run.exited) << run.describe();
    EXPECT_EQ(run.exitCode, 126) << run.describe();
    EXPECT_EQ(run.out, "") << run.describe();
    EXPECT_EQ(run.err, "comrun: prog.com: the compile of this program stopped with an error, so it "
                       "cannot run: mend the error and compile it again\n")
        << run.describe();
}

} // namespace
