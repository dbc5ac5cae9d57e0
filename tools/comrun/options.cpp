/*
 * Turns the command line into an Options value or one error message, and holds the help and
 * version texts. Arguments are taken from left to right, and the first wrong one ends the scan.
 * Rules that concern several options together are checked only after the last argument, so the
 * order in which options are given does not matter to them. Nothing is printed here: the caller
 * looks at the error first and then at the action.
 */
#include "options.h"

#include <charconv>
#include <string_view>

namespace {

// More than this many million instructions would overflow the count; no run gets that far.
constexpr uint64_t largestLimit = 1'000'000'000;

// Accepts decimal digits only, from 1 to largestLimit, and leaves the options untouched when it
// refuses.
bool parseLimit(std::string_view text, Options &options) {
    uint64_t millions = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), millions);
    // Parsing stops at the first character that is no digit, so "12x" yields 12 with the end at
    // "x" and is refused because text remains. An empty text, a sign or a number too large for 64
    // bits already fails in from_chars.
    if (error != std::errc() || end != text.data() + text.size() || millions == 0 ||
        millions > largestLimit)
        return false;
    options.limitMillions = millions;
    return true;
}

// One argument; `next` is the one after it, for an option that takes a value. False with the
// error set when the argument is wrong.
bool takeArgument(std::string_view argument, const char *next, int &index, ParsedOptions &out) {
    Options &options = out.options;
    if (argument == "--help") {
        // The scan goes on after this, so a wrong argument further along still gives an error
        // instead of the help, and a later --version replaces the action.
        options.action = Options::Action::Help;
    } else if (argument == "--version") {
        options.action = Options::Action::Version;
    } else if (argument == "--raw") {
        options.raw = true;
    } else if (argument == "--cp866") {
        options.cp866 = true;
    } else if (argument == "--trace") {
        options.trace = true;
    } else if (argument == "--trace-instructions") {
        // Tracing instructions turns on the plain trace too, so the check against --debug in
        // parseOptions covers both options by testing one flag.
        options.trace = options.traceInstructions = true;
    } else if (argument == "--debug") {
        options.debug = true;
    } else if (argument == "--source" || argument.starts_with("--source=")) {
        bool joined = argument != "--source";
        // "--source=" is 9 characters long, so a joined argument of exactly that size names no
        // file.
        if ((!joined && !next) || (joined && argument.size() == 9)) {
            out.error = "--source needs the name of the program's source file";
            return false;
        }
        // A separate value is taken as it stands, even when it begins with a dash: "--source
        // --raw" names a file called "--raw". When the option is repeated, the last value counts.
        options.sourcePath = joined ? std::string(argument.substr(9)) : std::string(next);
        // The index is the loop counter of parseOptions, passed by reference. Moving it on keeps
        // the value from being read again as an argument of its own, where it would be taken for
        // the image.
        if (!joined) ++index;
    } else if (argument == "--limit" || argument.starts_with("--limit=")) {
        bool joined = argument != "--limit";
        if (!joined && !next) {
            out.error = "--limit needs a number: the millions of instructions to allow";
            return false;
        }
        // For "--limit=5" the part after the 8 characters of "--limit=" is "5". For "--limit=" it
        // is empty, which parseLimit refuses, so no separate size check is needed as for --source.
        std::string_view value = joined ? argument.substr(8) : std::string_view(next);
        if (!joined) ++index;
        if (!parseLimit(value, options)) {
            // The bounds are written out in this message, so a change to largestLimit has to be
            // made here too.
            out.error = "--limit needs a whole number of millions from 1 to 1000000000, not '" +
                        std::string(value) + "'";
            return false;
        }
    } else if (argument.size() > 1 && argument[0] == '-') {
        // Reached only after the known options have been tried. A single "-" is too short for this
        // case and goes on to be an image name.
        out.error = "unknown option '" + std::string(argument) + "'";
        return false;
    } else if (!options.imagePath.empty()) {
        // Unlike an option, which may be repeated, a second image is an error and does not replace
        // the first.
        out.error = "only one image can run at a time";
        return false;
    } else {
        options.imagePath = argument;
    }
    return true;
}

} // namespace

ParsedOptions parseOptions(int argc, const char *const *argv) {
    ParsedOptions out;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            // Only the first "--" is a marker. After it everything is an image name, so "--
            // -x.com" runs the file "-x.com", and a second "--" would itself be the name.
            optionsEnded = true;
        } else if (optionsEnded) {
            if (!out.options.imagePath.empty()) {
                out.error = "only one image can run at a time";
                return out;
            }
            out.options.imagePath = argument;
        } else if (!takeArgument(argument, i + 1 < argc ? argv[i + 1] : nullptr, i, out)) {
            return out;
        }
    }
    // At most one of these errors is reported, the first that applies. The two conflicts count
    // even along with --help or --version, while a missing image matters only when something is to
    // run.
    if (out.options.raw && out.options.cp866)
        out.error = "--raw and --cp866 cannot go together: --cp866 is the conversion that --raw "
                    "turns off";
    else if (out.options.trace && out.options.debug)
        out.error = "--trace and --debug cannot go together: the debugger shows each step itself";
    else if (out.options.action == Options::Action::Run && out.options.imagePath.empty())
        out.error = "no image to run";
    return out;
}

// The raw string begins right after its opening parenthesis, so no blank line comes first, and a
// closing parenthesis followed by a double quote inside the text would end it early. The exit
// codes, the image size and the option names are typed out by hand, so a change to them elsewhere
// has to be repeated here.
std::string helpText() {
    return R"(Usage: comrun [OPTION]... FILE.com
   or: comrun [OPTION]... FILE.src
Runs a DOS .COM program on this terminal. Given a source (NAME.src), compiles it
first as the compiler does (NAME.skn and NAME.com are written), prints the
compiler's report and ends with exit code 1 when it has an error, else runs it.

The source of a program: NAME.src beside NAME.com, or the file --source names.
It is compiled again, in comrun itself and writing nothing beside it, and used only when
that gives the very image that runs, byte for byte; then a stop names the source
line and statement where it happened, and --trace and --debug show the program's
lines and variables.

The image is loaded at offset 0100h of segment 1000h, below it a program segment
prefix that begins with int 20h; CS = DS = ES = SS = 1000h, SP = FFFEh with a zero
word at FFFEh, and the run starts at 0100h. Only that 64 KB segment is memory: an
access outside it stops the program.

DOS services: int 20h (end), int 21h functions 00h (end), 01h (key with echo),
02h (write DL), 08h (key without echo), 09h (write the string at DS:DX up to "$")
and 4Ch (end with the code in AL). Any other interrupt or function stops the
program with a message naming it and where it happened.

Text: the program writes and reads code page 866, the DOS character set with
Cyrillic letters; comrun writes its output as UTF-8 and takes the keys as UTF-8.
Output: on a terminal, as a DOS screen shows it: the control characters a DOS
screen draws (01h-1Fh but BEL, BS, TAB, LF, CR; and 7Fh) appear as their glyphs,
so no program can send the terminal commands. Into a file or a pipe the output is
a text file: CR LF becomes LF.
Keys: from a terminal, each key reaches the program at once (Enter is 0Dh,
Backspace 08h), a letter is one key, arrow and function keys are 00h followed by
the key's scan code, and Ctrl+C ends the program. From a file or a pipe the
characters are the keys, except that a line end (LF, CR LF or CR) is one Enter, 0Dh.
A character that code page 866 lacks is dropped (with a bell on a terminal).

Options:
  --raw       every byte as it is, both ways: the program's output unchanged, and
              the keys' bytes (only the rules for Enter and Backspace apply)
  --cp866     the conversion described above, which is also the default
  --limit N   stop the program after N million instructions
  --source FILE  the program's source, when it is not NAME.src beside NAME.com
  --trace     on standard error: each statement as it starts, with its line
              number, and each variable it changed with its new value
  --trace-instructions  the trace with each instruction and the registers after it
  --debug     the line debugger: the program runs between commands, its output
              and keys as usual; h lists the commands
  --help      show this help and end
  --version   show the version and end

Exit status:
  0-255  the program's own exit code (0 after int 20h, function 00h or a return
         to offset 0; AL after function 4Ch)
  1      the source given to run (NAME.src) has an error
  2, 3, 5, 100, 101  when a file of that compile cannot be opened, read or
         written: the compiler's code and its Runtime error line; nothing runs
  2      bad command line
  120    divide overflow ("Divide overflow" is written, as DOS does)
  121    invalid instruction
  122    memory fault: an access outside the program's segment
  123    an interrupt or DOS function that comrun does not provide
  124    the instruction limit of --limit was reached
  125    input ended while the program waited for a key
  126    the image cannot run: unreadable, empty, larger than FF00h bytes, or left
         by a compile that stopped with an error
  127    the processor engine failed
  128+n  stopped by signal n: 129 SIGHUP, 130 Ctrl+C (SIGINT), 131 SIGQUIT,
         143 SIGTERM, ...
  141    standard output could not be written
)";
}

// The line end belongs to the text because the caller writes it with fputs, which adds none.
std::string versionText() {
    return "comrun 1.0\n";
}
