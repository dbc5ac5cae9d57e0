#include "driver/commandline.h"

#include "codegen/recorder.h"
#include "diagnostics/diagnosis.h"
#include "diagnostics/messages.h"
#include "diagnostics/report.h"
#include "driver/driver.h"
#include "driver/views.h"
#include "platform/codepage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int usageExitCode = 2;

struct Options {
    bool quiet = false;   // nothing but the reports
    bool summary = false; // one line per file at the end
    bool warnings = true;
    bool help = false, version = false;
    ViewRequest views; // --listing, --tokens
    std::vector<const char *> files;
};

// One option of the table: its spellings, whether it takes a value (--name VALUE or
// --name=VALUE), what it does, and its line of the help. An option whose value may be left
// out takes one only after "=" (--listing, --listing=FILE).
struct Option {
    const char *shortName; // "-q", or null
    const char *longName;  // "--quiet", or null
    bool takesValue;
    void (*apply)(Options &, const char *value);
    const char *help;
    bool valueOptional = false;
};

const Option optionTable[] = {
    {"-q", "--quiet", false, [](Options &o, const char *) { o.quiet = true; },
     "только сообщения об ошибках и предупреждения"},
    {"-w", nullptr, false, [](Options &o, const char *) { o.warnings = false; },
     "без предупреждений"},
    {nullptr, "--summary", false, [](Options &o, const char *) { o.summary = true; },
     "в конце по строке на файл: итог и первая ошибка с местом"},
    {nullptr, "--listing", false,
     [](Options &o, const char *value) {
         o.views.listing = true;
         o.views.listingTo = value ? value : "";
     },
     "и листинг ИМЯ.lst рядом с программой; --listing=ФАЙЛ в ФАЙЛ, =- на экран", true},
    {nullptr, "--tokens", false, [](Options &o, const char *) { o.views.tokens = true; },
     "показать файл лексем: по лексеме в строке, со строкой исходного текста"},
    {"-h", "--help", false, [](Options &o, const char *) { o.help = true; }, "эта справка"},
    {nullptr, "--version", false, [](Options &o, const char *) { o.version = true; }, "версия"},
};

const char *programName = "compiler";

void usageError(const char *what, const char *arg) {
    std::fprintf(stderr, "%s: %s%s%s; список ключей: %s --help\n", programName, what,
                 *arg ? " " : "", arg, programName);
}

const Option *findOption(const char *arg, const char *&value) {
    value = nullptr;
    for (const Option &o : optionTable) {
        if (o.shortName && std::strcmp(arg, o.shortName) == 0) return &o;
        if (!o.longName) continue;
        size_t n = std::strlen(o.longName);
        if (std::strncmp(arg, o.longName, n) != 0) continue;
        if (arg[n] == '\0') return &o;
        if (arg[n] == '=' && (o.takesValue || o.valueOptional)) {
            value = arg + n + 1;
            return &o;
        }
    }
    return nullptr;
}

// The short option of a letter, when it takes no value; null otherwise.
const Option *shortFlag(char letter) {
    const char name[3] = {'-', letter, '\0'};
    const char *value;
    const Option *option = findOption(name, value);
    return option && !option->takesValue ? option : nullptr;
}

// Short options written together, as -qw: each letter one of them, none that takes a value.
// False, with nothing applied, when some letter is none.
bool applyShortGroup(const char *arg, Options &options) {
    for (const char *p = arg + 1; *p; ++p)
        if (!shortFlag(*p)) return false;
    for (const char *p = arg + 1; *p; ++p) shortFlag(*p)->apply(options, nullptr);
    return true;
}

// False on a usage error, which has been reported.
bool parseOptions(int argc, char **argv, Options &options) {
    bool onlyFiles = false; // after "--"
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // An empty name is no file (an unset variable of a script): the dialogue's empty reply,
        // the source from standard input, is not asked for this way.
        if (arg[0] == '\0') {
            usageError("пустое имя файла", "");
            return false;
        }
        if (onlyFiles || arg[0] != '-' || arg[1] == '\0') {
            options.files.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            onlyFiles = true;
            continue;
        }
        const char *value;
        const Option *option = findOption(arg, value);
        if (!option && arg[1] != '-' && applyShortGroup(arg, options)) continue;
        if (!option) {
            usageError("неизвестный ключ", arg);
            return false;
        }
        if (option->takesValue && !value) {
            if (i + 1 == argc) {
                usageError("нет значения у ключа", arg);
                return false;
            }
            value = argv[++i];
        }
        option->apply(options, value);
    }
    return true;
}

void printHelp() {
    std::printf("Использование: %s [ключи] ФАЙЛ...\n"
                "       %s            без файла: диалог, имя файла спрашивается\n"
                "Переводит каждый ФАЙЛ в программу .COM (имя без последних четырёх знаков\n"
                "и .com) и пишет рядом файл лексем .skn. Сообщения об ошибках идут в\n"
                "стандартный поток ошибок: ФАЙЛ:строка:позиция: ошибка N: текст.\n"
                "Ключи:\n",
                programName, programName);
    for (const Option &o : optionTable) {
        std::string names = o.shortName ? o.shortName : "";
        if (o.longName) names += std::string(names.empty() ? "" : ", ") + o.longName;
        if (o.valueOptional) names += "[=ФАЙЛ]";
        std::printf("  %-16s %s\n", names.c_str(), o.help);
    }
    std::printf("Код выхода: 0 без ошибок, 1 ошибка в программе, 2 файл не найден или неверный\n"
                "ключ, 3 нет пути, 5 нет доступа, 100 ошибка чтения, 101 ошибка записи; для\n"
                "нескольких файлов худший из них.\n");
}

// The help and the version reached standard output whole; a line on standard error when not.
bool standardOutputWritten() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "стандартный вывод не записан до конца: %s\n", std::strerror(errno));
    return false;
}

const int writeFaultExitCode = 101;

// A compile error outweighs success, a file fault outweighs both.
int severity(int exitCode) {
    return exitCode == 0 ? 0 : exitCode == errorExitCode ? 1 : 2;
}

const char *faultWords(int code) {
    switch (code) {
    case 2:
        return "file not found";
    case 3:
        return "path not found";
    case 5:
        return "access denied";
    case 100:
        return "disk read error";
    default:
        return "disk write error";
    }
}

// What the summary says of one file.
struct FileResult {
    std::string name;
    int exitCode;
    std::string firstError; // for a compile error: ":5:3: ошибка 6: Поставьте ; !"
};

std::string messageText(int n) {
    std::string text;
    char utf8[4];
    for (int i = 0; i < MessageTable[n].length; ++i)
        text.append(utf8,
                    static_cast<size_t>(encodeUtf8(
                        cp866ToUnicode(static_cast<uint8_t>(MessageTable[n].bytes[i])), utf8)));
    return text;
}

std::string firstErrorOf() {
    const Diagnosis &d = diagnosis;
    if (d.error < 0) return "";
    std::string place = ": ";
    if (d.line > 0) place = ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": ";
    return place + "ошибка " + std::to_string(d.error) + ": " + messageText(d.error);
}

void printSummary(const std::vector<FileResult> &results) {
    for (const FileResult &r : results) {
        if (r.exitCode == 0)
            std::printf("%s: готово\n", r.name.c_str());
        else if (r.exitCode == errorExitCode)
            std::printf("%s%s\n", r.name.c_str(), r.firstError.c_str());
        else
            std::printf("%s: Runtime error %d : %s\n", r.name.c_str(), r.exitCode,
                        faultWords(r.exitCode));
    }
}

} // namespace

int runCommandLine(int argc, char **argv, unsigned stackBudget) {
    if (argc <= 1) return runCompiler(RunSetup{stackBudget});
    if (const char *slash = std::strrchr(argv[0], '/'))
        programName = slash + 1;
    else
        programName = argv[0];
    Options options;
    if (!parseOptions(argc, argv, options)) return usageExitCode;
    if (options.help) {
        printHelp();
        return standardOutputWritten() ? 0 : writeFaultExitCode;
    }
    if (options.version) {
        std::printf("%s 1.0 (стек компилятора %u байт)\n", programName, stackBudget);
        return standardOutputWritten() ? 0 : writeFaultExitCode;
    }
    if (options.files.empty()) {
        usageError("не назван ни один файл", "");
        return usageExitCode;
    }
    const ViewRequest &views = options.views;
    bool namedListing = views.listing && !views.listingTo.empty() && views.listingTo != "-";
    if (namedListing && options.files.size() > 1) {
        usageError("один файл листинга на несколько программ:",
                   ("--listing=" + views.listingTo).c_str());
        return usageExitCode;
    }
    // A view on standard output is the whole of it, so that it can be saved or piped.
    bool viewOnScreen = views.tokens || (views.listing && views.listingTo == "-");
    std::vector<FileResult> results;
    int worst = 0;
    for (const char *file : options.files) {
        RunSetup setup{stackBudget};
        setup.sourceName = file;
        setup.warnings = options.warnings;
        // The statements are recorded only for a view: the plain compile records nothing.
        std::unique_ptr<Recording> rec;
        if (views.any()) {
            rec = std::make_unique<Recording>();
            setup.recording = rec.get();
        }
        int exitCode = runCompiler(setup);
        if (rec) {
            int viewCode = writeViews(views, *rec, file);
            if (viewCode != 0 && exitCode == 0) exitCode = viewCode;
        }
        if (exitCode == 0 && !options.quiet && !viewOnScreen) std::printf("%s: готово\n", file);
        std::fflush(stdout);
        results.push_back(FileResult{file, exitCode, firstErrorOf()});
        if (severity(exitCode) > severity(worst)) worst = exitCode;
    }
    if (options.summary) printSummary(results);
    return worst;
}
