// bench-gen: writes the generated workloads of the benchmark.
//
//   bench-gen DIR [--paren-depth N] [--statement-depth N] [--big-bytes N] [--lines N]
//
// DIR/largest.src   every table at capacity, an image close to its limit, deep nesting
// DIR/lines.src     a million lines, each statement ending in a comment
// DIR/big.src       a small program followed by text that pass 1 scans and pass 2 never reads
// DIR/cpu.src       nested loops with arithmetic, about 10^8 instructions when it runs
// DIR/expected.txt  the image size the generator expects for each program (the code templates
//                   are fixed, so the size follows from the text), and the instruction count
//                   of one run of cpu.com
//
// Lines end in CR LF. Everything is deterministic: the same arguments give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t imageLimit = 0xFE00; // the compiler rejects a byte beyond FE00h
constexpr int identifierCapacity = 200, numberCapacity = 200;
constexpr int stringCapacity = 50, charCapacity = 20;
constexpr size_t lineCapacity = 255;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "bench-gen: %s\n", what);
    std::exit(1);
}

// ---- output ------------------------------------------------------------------------------

struct Writer {
    FILE *file = nullptr;
    uint64_t bytes = 0;
    uint64_t lines = 0;

    explicit Writer(const std::string &path) {
        file = std::fopen(path.c_str(), "wb");
        if (!file) fail(("cannot create " + path).c_str());
        static char buffer[1 << 20];
        std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    }
    ~Writer() {
        if (std::fclose(file) != 0) fail("write failed");
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // A text with line ends in it is several lines.
    void line(const std::string &text) {
        size_t end = text.find('\n');
        if (end != std::string::npos) {
            line(text.substr(0, end));
            line(text.substr(end + 1));
            return;
        }
        if (text.size() > lineCapacity) fail(("line too long: " + text).c_str());
        std::fwrite(text.data(), 1, text.size(), file);
        std::fwrite("\r\n", 1, 2, file);
        bytes += text.size() + 2;
        ++lines;
    }
};

// splitmix64: small, fast and the same everywhere.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

// Comment text: words of every letter case and some punctuation, never a backslash (a C line
// comment ending in one would run on into the next line).
std::string commentText(Random &random, size_t length) {
    static const char *const words[] = {
        "the",   "sum",    "of",      "every",  "row",     "Counter", "goes",   "up",
        "by",    "one",    "NOTE:",   "keep",   "limit",   "below",   "65535",  "value",
        "(see",  "above)", "loop",    "body",   "runs",    "once",    "more",   "Table",
        "index", "starts", "at",      "1,",     "not",     "0.",      "check",  "this!",
        "TODO",  "later",  "[fixed]", "word",   "integer", "--",      "a+b*c",  "x/y",
        "#42",   "@home",  "$total",  "100%",   "it's",    "\"ok\"",  "=>",     "<=",
        "{x}",   "tmp_1",  "endfor",  "begin?", "why",     "because", "faster", "simple"};
    std::string text;
    while (text.size() < length) {
        if (!text.empty()) text += ' ';
        text += words[random.below(sizeof words / sizeof words[0])];
    }
    return text;
}

// "w" and 7 give "w7".
std::string numbered(const char *prefix, int n) {
    std::string text = prefix;
    text += std::to_string(n);
    return text;
}

// ---- expressions with their image sizes ----------------------------------------------------
//
// Each piece carries its text and the number of image bytes it compiles to. A term or a sum
// of one operand still writes its push and pop, so the counts follow the templates exactly.

enum Type : uint8_t { typeByte = 1, typeInteger = 2, typeWord = 3, typeChar = 4 };

struct Piece {
    std::string text;
    uint32_t size;
};

uint32_t operationSize(char op, Type type) {
    switch (op) {
    case '+':
        return 2; // add ax, bx
    case '-':
        return 3; // xchg ax, bx; sub ax, bx
    case '*':
        return 2; // mul bl, mul bx or imul bx
    default:      // push bx; mov bx, ax; pop ax; then the division of the type
        return 4 + (type == typeByte ? 4 : type == typeInteger ? 15 : 5);
    }
}

// A sum or a term under construction: the first operand, then (operator, operand) pairs.
struct Chain {
    std::string text;
    uint32_t size;
    Type type;
    Chain(const Piece &first, Type t) : text(first.text), size(first.size + 1), type(t) {}
    Chain &then(char op, const Piece &operand) {
        text += std::string(" ") + op + " " + operand.text;
        size += operand.size + 1 + operationSize(op, type) + 1;
        return *this;
    }
    Piece done() const { return {text, size + 1}; }
};

Piece paren(const Piece &sum) {
    return {"(" + sum.text + ")", sum.size};
}
Piece braced(const Piece &sum) {
    return {"{" + sum.text + "}", 3 + sum.size};
}
Piece negated(const Piece &factor) {
    return {"-" + factor.text, factor.size + 2};
}
// A term or a sum of one member.
Piece alone(const Piece &member) {
    return {member.text, member.size + 2};
}
// A single factor as a whole expression: factor, term push/pop, sum push/pop.
Piece single(const Piece &factor) {
    return braced(alone(alone(factor)));
}

// ---- the tables of one program -------------------------------------------------------------

struct Variable {
    std::string name;
    Type type;
    int elements; // 0 for a scalar
};

struct Program {
    std::vector<Variable> variables;
    std::vector<uint32_t> numbers; // distinct values in order of first use
    int strings = 0;
    int chars = 0;
    uint32_t stringArea = 0;
    uint32_t codeSize = 0;
    uint16_t varArea = 0;

    // References to the variables stay valid: the table never grows past its capacity.
    Program() { variables.reserve(identifierCapacity); }
    const Variable &declare(const std::string &name, Type type, int elements = 0) {
        if (variables.size() == identifierCapacity) fail("too many identifiers");
        variables.push_back({name, type, elements});
        if (elements) useNumber(static_cast<uint32_t>(elements));
        varArea = static_cast<uint16_t>(varArea + (elements ? 2 * elements : 2));
        return variables.back();
    }
    void useNumber(uint32_t v) {
        for (uint32_t n : numbers)
            if (n == v) return;
        numbers.push_back(v);
    }
    Piece var(const Variable &v) const { return {v.name, 5}; }
    Piece num(uint32_t v) {
        useNumber(v);
        return {std::to_string(v), 3};
    }
    Piece chr(char c) {
        ++chars;
        return {std::string("'") + c + "'", 3};
    }
    // An element with an index expression: the index's code, then 10 bytes.
    Piece element(const Variable &array, const Piece &index) const {
        return {array.name + "[" + index.text + "]", index.size + 10};
    }
    std::string string(const std::string &text) {
        ++strings;
        stringArea += static_cast<uint32_t>(text.size()) + 1;
        return "\"" + text + "\"";
    }
    uint32_t imageSize() const { return 12 + varArea + stringArea + 1 + codeSize + 3; }
};

// Declarations, one to a line; every array is of words.
void writeDeclarations(Writer &out, const Program &p) {
    static const char *const typeNames[] = {"", "byte", "integer", "word", "char"};
    out.line("var");
    for (const Variable &v : p.variables) {
        if (v.elements)
            out.line(v.name + " : array [" + std::to_string(v.elements) + "] of " +
                     typeNames[v.type] + ";");
        else
            out.line(v.name + " : " + typeNames[v.type] + ";");
    }
    out.line("endvar");
}

// ---- statements with their image sizes -----------------------------------------------------

constexpr uint32_t storeSize = 5;         // mov bx, address; mov [bx], ax
constexpr uint32_t elementStoreSize = 15; // pop bx ... mov [bx], ax
constexpr uint32_t numberPrintSize = 27, charPrintSize = 6, stringPrintSize = 7;
constexpr uint32_t newlineSize = 12;
constexpr uint32_t forOverhead = 5 + 1 + 8 + 1 + 11 + 3; // store, push, test, push, step, jump
constexpr uint32_t ifOverhead = 8, elseJumpSize = 3;
constexpr uint32_t comparisonOverhead = 1 + 13; // push ax; pop bx ... mov cx, FFFFh
constexpr uint32_t armTestSize = 13;            // scalar selector

std::string assignment(const Variable &target, const Piece &value, uint32_t &size) {
    size += value.size + storeSize;
    return "equal : " + target.name + " , " + value.text + ";";
}

std::string elementAssignment(const Variable &array, const Piece &index, const Piece &value,
                              uint32_t &size) {
    size += index.size + 1 + value.size + elementStoreSize;
    return "equal : " + array.name + "[" + index.text + "] , " + value.text + ";";
}

// A comparison of two braced expressions.
Piece comparison(const Piece &left, const char *relation, const Piece &right) {
    return {left.text + " " + relation + " " + right.text,
            left.size + right.size + comparisonOverhead};
}

// condition = or-chain of and-chains; the pieces here are already chains' members.
struct Condition {
    std::string text;
    uint32_t andSize; // the and-chain being built
    uint32_t orSize;  // completed and-chains
    bool orStarted = false;
    explicit Condition(const Piece &first) : text(first.text), andSize(first.size + 1), orSize(0) {}
    Condition &also(char op, const Piece &c) { // "&" or "^"
        text += std::string(" ") + op + " " + c.text;
        andSize += c.size + 1 + 2 + 1;
        return *this;
    }
    Condition &orElse(const Piece &c) {
        closeAnd();
        text += " \\ " + c.text;
        andSize = c.size + 1;
        return *this;
    }
    void closeAnd() {
        uint32_t chain = andSize + 1;
        orSize += orStarted ? chain + 1 + 2 + 1 : chain + 1;
        orStarted = true;
    }
    Piece done() {
        closeAnd();
        return {text, 3 + orSize + 1};
    }
};

// ---- largest.src -------------------------------------------------------------------------

struct Largest {
    Program p;
    std::vector<const Variable *> words, integers, bytes, chars, arrays;
    std::vector<uint32_t> byteValues, wordValues;
    size_t nextByte = 0, nextWord = 0; // cycle through all 200 literals so each appears
    unsigned pick = 0;

    Largest() {
        for (int i = 0; i < 10; ++i) arrays.push_back(&p.declare(numbered("arr", i), typeWord, 8));
        for (int i = 0; i < 150; ++i) words.push_back(&p.declare(numbered("w", i), typeWord));
        for (int i = 0; i < 20; ++i) integers.push_back(&p.declare(numbered("i", i), typeInteger));
        for (int i = 0; i < 10; ++i) bytes.push_back(&p.declare(numbered("b", i), typeByte));
        for (int i = 0; i < 10; ++i) chars.push_back(&p.declare(numbered("c", i), typeChar));
        for (uint32_t v = 1; v <= 120; ++v) byteValues.push_back(v);
        for (uint32_t k = 0; k < 80; ++k) wordValues.push_back(300 + 11 * k);
    }

    const Variable &w() { return *words[pick++ % words.size()]; }
    const Variable &iv() { return *integers[pick++ % integers.size()]; }
    const Variable &bv() { return *bytes[pick++ % bytes.size()]; }
    const Variable &cv() { return *chars[pick++ % chars.size()]; }
    const Variable &arr() { return *arrays[pick++ % arrays.size()]; }
    // The literals are taken in turn, so that the first few hundred statements use all 200.
    Piece byteNum() { return p.num(byteValues[nextByte++ % byteValues.size()]); }
    Piece wordNum() { return p.num(wordValues[nextWord++ % wordValues.size()]); }
    Piece wordIndex() { return single(p.var(w())); }

    // {wA + wB * n - (wC / m)} and its relatives, all of type word.
    Piece wordExpression(unsigned shape) {
        switch (shape % 4) {
        case 0: { // {wA + wB * n - (wC / m)}
            Chain s(alone(p.var(w())), typeWord);
            Chain product(p.var(w()), typeWord);
            s.then('+', product.then('*', byteNum()).done());
            Chain quotient(p.var(w()), typeWord);
            s.then('-', alone(paren(alone(quotient.then('/', wordNum()).done()))));
            return braced(s.done());
        }
        case 1: { // {arr[{wA}] + wB}
            Chain s(alone(p.element(arr(), wordIndex())), typeWord);
            s.then('+', alone(p.var(w())));
            return braced(s.done());
        }
        case 2: {
            Chain t(p.var(w()), typeWord);
            t.then('*', p.var(w())).then('/', byteNum());
            Chain s(t.done(), typeWord);
            s.then('-', alone(wordNum()));
            return braced(s.done());
        }
        default: { // {wA + wB + n}
            Chain s(alone(p.var(w())), typeWord);
            s.then('+', alone(p.var(w()))).then('+', alone(byteNum()));
            return braced(s.done());
        }
        }
    }

    Piece integerExpression() {
        Chain t(p.var(iv()), typeInteger);
        t.then('/', byteNum());
        Chain s(alone(p.var(iv())), typeInteger);
        s.then('-', t.done()).then('+', alone(negated(p.var(iv()))));
        return braced(s.done());
    }

    Piece byteExpression() {
        Chain t(p.var(bv()), typeByte);
        t.then('*', byteNum());
        Chain s(t.done(), typeByte);
        s.then('+', alone(p.var(bv())));
        return braced(s.done());
    }

    Piece condition() {
        Condition c(comparison(single(p.var(w())), ">=", single(p.var(w()))));
        c.also('&', comparison(single(p.var(w())), "<>", single(wordNum())));
        c.orElse(comparison(single(p.var(w())), "<", single(byteNum())));
        return c.done();
    }

    // One statement or a short construct; returns its lines.
    std::vector<std::string> filler(unsigned k) {
        uint32_t &size = p.codeSize;
        switch (k % 8) {
        case 0:
        case 1:
            return {assignment(w(), wordExpression(k / 8 + k), size)};
        case 2: {
            const Variable &a = arr();
            Piece index = wordIndex();
            return {elementAssignment(a, index, wordExpression(1), size)};
        }
        case 3:
            return {assignment(iv(), integerExpression(), size)};
        case 4:
            return {assignment(bv(), byteExpression(), size)};
        case 5: {
            Chain sum(alone(p.var(w())), typeWord);
            Piece e = braced(sum.then('+', alone(p.var(w()))).done());
            size += e.size + numberPrintSize;
            return {"write(" + e.text + ");"};
        }
        case 6: {
            Piece c = condition();
            size += c.size + ifOverhead;
            std::string body = assignment(w(), wordExpression(3), size);
            return {"if " + c.text + " then", "  " + body, "endif;"};
        }
        default: {
            const Variable &v = w();
            Piece from = single(byteNum()), to = single(byteNum());
            size += from.size + to.size + forOverhead;
            std::string body = assignment(w(), wordExpression(3), size);
            return {"for " + v.name + " = " + from.text + " to " + to.text + " do", "  " + body,
                    "endfor;"};
        }
        }
    }

    // {w + (w + (w + ... (w) ...))}: `depth` parentheses, one inside the other.
    Piece deepParens(int depth) {
        Piece inner = alone(alone(p.var(w())));
        for (int d = 0; d < depth; ++d) {
            Chain s(alone(p.var(w())), typeWord);
            s.then('+', alone(paren(inner)));
            inner = s.done();
            // Pass 2 reads tokens, not lines: the expression goes on over eight levels a line.
            if (d % 8 == 7) inner.text.insert(inner.text.find('(') + 1, "\n  ");
        }
        return braced(inner);
    }

    // Statements nested `depth` deep: for, if with else, case, if inside an else part, in turn.
    void nest(Writer &out, int level, int depth) {
        std::string pad(static_cast<size_t>(level % 32) * 2, ' ');
        uint32_t &size = p.codeSize;
        if (level == depth) {
            out.line(pad + assignment(w(), wordExpression(0), size));
            return;
        }
        switch (level % 4) {
        case 0: {
            const Variable &v = w();
            Piece from = single(byteNum()), to = single(byteNum());
            size += from.size + to.size + forOverhead;
            out.line(pad + "for " + v.name + " = " + from.text + " to " + to.text + " do");
            nest(out, level + 1, depth);
            out.line(pad + "endfor;");
            break;
        }
        case 1: {
            Piece c = condition();
            size += c.size + ifOverhead + elseJumpSize;
            out.line(pad + "if " + c.text + " then");
            nest(out, level + 1, depth);
            out.line(pad + "endif;");
            out.line(pad + "else");
            out.line(pad + "  " + assignment(w(), wordExpression(2), size));
            out.line(pad + "endelse;");
            break;
        }
        case 2: {
            const Variable &sel = w();
            Piece first = single(wordNum()), second = single(wordNum());
            size += first.size + armTestSize + second.size + armTestSize;
            out.line(pad + "case " + sel.name + " of");
            out.line(pad + first.text + " :");
            nest(out, level + 1, depth);
            out.line(pad + "endc");
            out.line(pad + second.text + " :");
            out.line(pad + "  " + assignment(w(), wordExpression(3), size));
            out.line(pad + "endc");
            out.line(pad + "endcase;");
            break;
        }
        default: {
            Piece c = condition();
            size += c.size + ifOverhead + elseJumpSize;
            out.line(pad + "if " + c.text + " then");
            out.line(pad + "  " + assignment(w(), wordExpression(1), size));
            out.line(pad + "endif;");
            out.line(pad + "else");
            nest(out, level + 1, depth);
            out.line(pad + "endelse;");
        }
        }
    }

    void consoleStatements(Writer &out) {
        uint32_t &size = p.codeSize;
        // Every string literal is an entry of its own: exactly the capacity.
        for (int s = 0; s < stringCapacity; ++s) {
            std::string text = p.string(numbered("message ", s + 1) + " of the largest program");
            size += stringPrintSize + (s % 2 ? newlineSize : 0);
            out.line((s % 2 ? "writeln(" : "write(") + text + ");");
        }
        // Every character literal too.
        for (int c = 0; c < charCapacity; ++c) {
            const Variable &v = cv();
            if (c % 2) {
                Chain s(alone(p.var(cv())), typeChar);
                s.then('+', alone(p.chr(static_cast<char>('a' + c))));
                out.line(assignment(v, braced(s.done()), size));
            } else {
                Piece e = single(p.chr(static_cast<char>('a' + c)));
                size += e.size + charPrintSize;
                out.line("write(" + e.text + ");");
            }
        }
        static const uint32_t readSizes[] = {0, 71, 88, 71, 4};
        for (const Variable *v : {&w(), &iv(), &bv(), &cv()}) {
            size += readSizes[v->type] + 3 + newlineSize;
            out.line("read(" + v->name + ");");
        }
    }

    void write(const std::string &dir, int parenDepth, int statementDepth, uint32_t &image) {
        Writer out(dir + "/largest.src");
        writeDeclarations(out, p);
        out.line("begin");
        consoleStatements(out);
        out.line(assignment(w(), deepParens(parenDepth), p.codeSize));
        nest(out, 0, statementDepth);
        // Fill the image with ordinary statements up to its limit: the string area is known
        // from the start, since all 50 literals came first.
        // When a construct does not fit, the smaller ones after it may still.
        for (unsigned k = 0, misses = 0; misses < 8; ++k) {
            uint32_t codeBefore = p.codeSize;
            size_t numbersBefore = p.numbers.size(), byteBefore = nextByte, wordBefore = nextWord;
            std::vector<std::string> lines = filler(k);
            if (p.imageSize() > imageLimit - 16) {
                p.codeSize = codeBefore;
                p.numbers.resize(numbersBefore);
                nextByte = byteBefore;
                nextWord = wordBefore;
                ++misses;
                continue;
            }
            misses = 0;
            for (const std::string &l : lines) out.line(l);
        }
        out.line("end");
        if (static_cast<int>(p.variables.size()) != identifierCapacity) fail("identifiers");
        if (static_cast<int>(p.numbers.size()) != numberCapacity) fail("numbers");
        if (p.strings != stringCapacity) fail("strings");
        if (p.chars != charCapacity) fail("characters");
        image = p.imageSize();
    }
};

// ---- lines.src: a million lines, each statement ending in a comment ------------------------

uint32_t writeLines(const std::string &dir, uint64_t lineCount) {
    Writer out(dir + "/lines.src");
    Program p;
    const Variable &s = p.declare("s", typeWord);
    const Variable &k = p.declare("k", typeWord);
    const Variable &t = p.declare("t", typeWord, 4);
    writeDeclarations(out, p);
    out.line("begin");
    out.line(assignment(s, single(p.num(0)), p.codeSize) + " the running sum starts at zero");
    Random random{7};
    // Every line but the last two is a statement; one in 1000 writes code, the others are
    // empty statements, which pass 2 reads and compiles to nothing.
    while (out.lines + 2 < lineCount) {
        std::string comment = commentText(random, 12 + random.below(50));
        uint64_t n = out.lines;
        if (n % 2000 == 0) {
            Chain term(p.var(k), typeWord);
            term.then('*', p.num(3));
            Chain sum(alone(p.var(s)), typeWord);
            sum.then('+', term.done());
            out.line(assignment(s, braced(sum.done()), p.codeSize) + " " + comment);
        } else if (n % 2000 == 1000) {
            Piece index = single(p.var(k));
            out.line(elementAssignment(t, index, single(p.var(s)), p.codeSize) + " " + comment);
        } else {
            out.line("beginc ; " + comment);
        }
    }
    Piece e = single(p.var(s));
    p.codeSize += e.size + numberPrintSize + newlineSize;
    out.line("writeln(" + e.text + "); the sum");
    out.line("end");
    if (p.imageSize() > imageLimit) fail("lines.src: image too large");
    return p.imageSize();
}

// ---- big.src: a small program, then text after `end` ---------------------------------------

uint32_t writeBig(const std::string &dir, uint64_t totalBytes) {
    Writer out(dir + "/big.src");
    Program p;
    const Variable &s = p.declare("s", typeWord);
    const Variable &k = p.declare("k", typeWord);
    writeDeclarations(out, p);
    out.line("begin");
    out.line(assignment(s, single(p.num(1)), p.codeSize));
    Piece from = single(p.num(1)), to = single(p.num(3));
    p.codeSize += from.size + to.size + forOverhead;
    out.line("for k = " + from.text + " to " + to.text + " do");
    Chain sum(alone(p.var(s)), typeWord);
    sum.then('+', alone(p.var(k)));
    out.line("  " + assignment(s, braced(sum.done()), p.codeSize));
    out.line("endfor;");
    Piece e = single(p.var(s));
    p.codeSize += e.size + numberPrintSize + newlineSize;
    out.line("writeln(" + e.text + ");");
    out.line("end");
    // Pass 1 scans all of this: known identifiers and numbers only, so no table grows.
    Random random{11};
    while (out.bytes < totalBytes) {
        std::string comment = commentText(random, 20 + random.below(100));
        switch (random.below(4)) {
        case 0:
            out.line("equal : s , {s + k * 3}; " + comment);
            break;
        case 1:
            out.line("; " + comment);
            break;
        case 2:
            out.line("for k = {1} to {3} do ; " + comment);
            break;
        default:
            out.line("writeln({s}); " + comment);
        }
    }
    return p.imageSize();
}

// ---- cpu.src: nested loops, about 10^8 instructions -----------------------------------------

// Instructions of one run, counted from the templates along the path the program takes:
// the prologue 6, s := 0 8, the outer loop's set-up 15 and its exit 4, writeln({s}) 65 and
// int 20h 1; per outer round: its test 4, the inner set-up 15, the inner exit 4, the step 6;
// per inner round: the test 4, the body 28 and the step 6.
constexpr uint64_t cpuInstructions(uint64_t outer, uint64_t inner) {
    return 6 + 8 + 15 + outer * (4 + 15 + inner * (4 + 28 + 6) + 4 + 6) + 4 + 65 + 1;
}

uint32_t writeCpu(const std::string &dir, uint32_t outer, uint32_t inner) {
    Writer out(dir + "/cpu.src");
    Program p;
    const Variable &i = p.declare("i", typeWord);
    const Variable &j = p.declare("j", typeWord);
    const Variable &s = p.declare("s", typeWord);
    writeDeclarations(out, p);
    out.line("begin");
    out.line(assignment(s, single(p.num(0)), p.codeSize));
    Piece one = single(p.num(1)), n = single(p.num(outer)), m = single(p.num(inner));
    p.codeSize += 2 * one.size + n.size + m.size + 2 * forOverhead;
    out.line("for i = {1} to " + n.text + " do");
    out.line("  for j = {1} to " + m.text + " do");
    Chain term(p.var(j), typeWord);
    term.then('*', p.num(3));
    Chain sum(alone(p.var(s)), typeWord);
    sum.then('+', term.done()).then('-', alone(p.var(i)));
    out.line("    " + assignment(s, braced(sum.done()), p.codeSize));
    out.line("  endfor;");
    out.line("endfor;");
    Piece e = single(p.var(s));
    p.codeSize += e.size + numberPrintSize + newlineSize;
    out.line("writeln(" + e.text + ");");
    out.line("end");
    return p.imageSize();
}

uint64_t argument(int &i, int argc, char **argv) {
    if (i + 1 >= argc) fail("missing value");
    return std::strtoull(argv[++i], nullptr, 10);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-gen DIR [--paren-depth N] [--statement-depth N] "
                             "[--big-bytes N] [--lines N]\n");
        return 2;
    }
    std::string dir = argv[1];
    int parenDepth = 16, statementDepth = 16;
    uint64_t bigBytes = 200000000, lineCount = 1000000;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--paren-depth"))
            parenDepth = static_cast<int>(argument(i, argc, argv));
        else if (!std::strcmp(argv[i], "--statement-depth"))
            statementDepth = static_cast<int>(argument(i, argc, argv));
        else if (!std::strcmp(argv[i], "--big-bytes"))
            bigBytes = argument(i, argc, argv);
        else if (!std::strcmp(argv[i], "--lines"))
            lineCount = argument(i, argc, argv);
        else
            fail("unknown option");
    }
    uint32_t largest = 0;
    Largest().write(dir, parenDepth, statementDepth, largest);
    uint32_t lines = writeLines(dir, lineCount);
    uint32_t big = writeBig(dir, bigBytes);
    constexpr uint32_t outer = 1000, inner = 2630;
    uint32_t cpu = writeCpu(dir, outer, inner);

    FILE *expected = std::fopen((dir + "/expected.txt").c_str(), "w");
    if (!expected) fail("cannot create expected.txt");
    std::fprintf(expected, "largest.com %u\nlines.com %u\nbig.com %u\ncpu.com %u\n", largest, lines,
                 big, cpu);
    std::fprintf(expected, "cpu.instructions %llu\n",
                 static_cast<unsigned long long>(cpuInstructions(outer, inner)));
    std::fclose(expected);
    return 0;
}
