// bench-c: the C compiler's side of a workload, a C program with the same statements.
//
//   bench-c SOURCE.src > PROGRAM.c
//
// Statement by statement: a variable is an unsigned short (a short for integer), `equal` is an
// assignment, `for` a do-while loop that runs its body once before the first test, as ours
// does, `if` and `else` are if and else, `case` a series of ifs against the selector, the
// console statements calls of small helpers built on putchar and getchar. The helpers are
// declared here instead of including stdio.h, which would cost tcc more than many a workload.
// Source lines stay lines; a comment stays a comment (//) on its line, and every line after
// the closing `end` becomes a comment line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Declared ahead of its body because Reader calls it, while the body needs the finished Reader
// type to print the line number.
[[noreturn]] void fail(const std::string &what);

// ---- output --------------------------------------------------------------------------------

std::string out;

// Called by emit when the buffer is large and once more at the end of main. After an error through
// fail the text still held in out is dropped, so standard output may hold part of a program and
// only the exit status 1 tells.
void flushOut() {
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
        std::fprintf(stderr, "bench-c: write failed\n");
        std::exit(1);
    }
    out.clear();
}
// Text leaves in the order of the calls and cannot be taken back. Reader::advance also emits, a
// line end for each source line it finishes, so where a translator calls emit relative to its next
// token read decides on which C line the text lands.
void emit(const std::string &text) {
    out += text;
    if (out.size() >= (1 << 20)) flushOut();
}

// A comment of ours as a C line comment: a backslash at its end would continue it.
std::string lineComment(std::string text) {
    while (!text.empty() && text.back() == '\\') text.back() = '/';
    text.insert(0, "//");
    return text;
}

// ---- tokens, line by line ------------------------------------------------------------------

enum class Kind { word, number, symbol, character, string, none };

// A default Token, kind none, is what Reader::peek hands out once the source is used up. Numbers
// stay digits in text and are copied into the C program without conversion.
struct Token {
    Kind kind = Kind::none;
    std::string text; // a word, the digits, the string's characters
    char c = 0;       // a symbol or a character literal
};

// Holds the tokens of one source line at a time; next is the index of the first one not yet taken.
// A lineNumber of 0 means that nothing has been read, which advance relies on to emit no line end
// ahead of the first line.
struct Reader {
    FILE *file;
    long lineNumber = 0;
    std::string line;
    std::vector<Token> tokens;
    size_t next = 0;
    std::string comment;
    bool hasComment = false;
    bool atEnd = false;

    explicit Reader(const char *name) {
        file = std::fopen(name, "rb");
        if (!file) fail(std::string("cannot open ") + name);
        // The stream keeps using this buffer after the constructor returns, so it must not be an
        // automatic variable; setvbuf also has to come before the first read.
        static char buffer[1 << 20];
        std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    }

    // Leaves the raw line without its end in line, with carriage returns dropped wherever they
    // stand. A last line without a line end still counts; only end of file with nothing collected
    // returns false.
    bool readLine() {
        line.clear();
        int ch;
        while ((ch = std::getc(file)) != EOF && ch != '\n')
            if (ch != '\r') line += static_cast<char>(ch);
        if (ch == EOF && line.empty()) return false;
        ++lineNumber;
        return true;
    }

    // A word is a lower-case letter followed by lower-case letters and digits; a tab, a capital or
    // any other byte not handled below becomes a symbol of one character. Tokens never span lines.
    void tokenize() {
        tokens.clear();
        next = 0;
        hasComment = false;
        for (size_t k = 0; k < line.size();) {
            unsigned char ch = static_cast<unsigned char>(line[k]);
            Token t;
            if (ch == ' ') {
                ++k;
                continue;
            } else if (ch >= '0' && ch <= '9') {
                t.kind = Kind::number;
                while (k < line.size() && line[k] >= '0' && line[k] <= '9') t.text += line[k++];
            } else if (ch >= 'a' && ch <= 'z') {
                t.kind = Kind::word;
                while (k < line.size() &&
                       ((line[k] >= 'a' && line[k] <= 'z') || (line[k] >= '0' && line[k] <= '9')))
                    t.text += line[k++];
            } else if (ch == '\'') {
                // The literal is exactly three bytes with no escapes, so ''' is the quote
                // character itself.
                if (k + 2 >= line.size() || line[k + 2] != '\'') fail("character literal");
                t.kind = Kind::character;
                t.c = line[k + 1];
                k += 3;
            } else if (ch == '"') {
                // Jumping straight to the closing quote keeps a semicolon inside a string from
                // starting a comment.
                size_t close = line.find('"', k + 1);
                if (close == std::string::npos) fail("string literal without its end");
                t.kind = Kind::string;
                t.text = line.substr(k + 1, close - k - 1);
                k = close + 1;
            } else {
                t.kind = Kind::symbol;
                t.c = static_cast<char>(ch);
                ++k;
                // A semicolon is itself a token and also ends the code of its line: what follows
                // is kept as comment text, so a second statement on the same line would not be
                // translated.
                if (ch == ';') {
                    tokens.push_back(t);
                    comment = line.substr(k);
                    hasComment = true;
                    break;
                }
            }
            tokens.push_back(t);
        }
    }

    // The line is used up: its comment, the line end, the next line.
    bool advance() {
        if (lineNumber > 0) {
            if (hasComment && !comment.empty()) {
                emit(" ");
                emit(lineComment(comment));
            }
            emit("\n");
        }
        hasComment = false;
        if (!readLine()) return false;
        tokenize();
        return true;
    }

    // Loops because blank lines yield no tokens. The reference points into tokens and is good only
    // until the next line is read. Once the end is reached atEnd stops further calls of advance,
    // each of which would emit one more line end.
    const Token &peek() {
        static const Token none;
        while (next == tokens.size()) {
            if (atEnd || !advance()) {
                atEnd = true;
                return none;
            }
        }
        return tokens[next];
    }
    // Returns a copy, since a later peek may refill tokens. Failing at the end of the source is
    // also what stops the parsing loops when a closing keyword is absent.
    Token take() {
        Token t = peek();
        if (t.kind == Kind::none) fail("the source ends too early");
        ++next;
        return t;
    }
};

Reader *reader;

void fail(const std::string &what) {
    std::fprintf(stderr, "bench-c: line %ld: %s\n", reader ? reader->lineNumber : 0L, what.c_str());
    std::exit(1);
}

// The kind is compared too, so the character literal '(' is not mistaken for a parenthesis.
bool isSymbol(const Token &t, char c) {
    return t.kind == Kind::symbol && t.c == c;
}
bool isWord(const Token &t, const char *w) {
    return t.kind == Kind::word && t.text == w;
}

void expectSymbol(char c) {
    if (!isSymbol(reader->take(), c)) fail(std::string("expected ") + c);
}
void expectWord(const char *w) {
    if (!isWord(reader->take(), w)) fail(std::string("expected ") + w);
}

// ---- variables -----------------------------------------------------------------------------

enum Type { typeNone, typeByte, typeInteger, typeWord, typeChar };

struct Variable {
    Type type;
    bool isArray;
};
std::map<std::string, Variable> variables;

// The prefix keeps source names clear of C keywords and of the generated names: a variable called
// int becomes v_int, one called ws does not clash with the helper ws.
std::string name(const std::string &identifier) {
    return "v_" + identifier;
}

Type typeNamed(const std::string &w) {
    if (w == "byte") return typeByte;
    if (w == "integer") return typeInteger;
    if (w == "word") return typeWord;
    if (w == "char") return typeChar;
    fail("unknown type " + w);
}

// declaration = ident ":" ( type | "array" "[" number "]" "of" type ) ";"
void translateDeclaration(const Token &first) {
    expectSymbol(':');
    Token t = reader->take();
    std::string size;
    if (isWord(t, "array")) {
        expectSymbol('[');
        size = "[" + reader->take().text + "]";
        expectSymbol(']');
        expectWord("of");
        t = reader->take();
    }
    Type type = typeNamed(t.text);
    expectSymbol(';');
    // The type is kept although most types share one C type: write and read choose their helper by
    // it. The size text is non-empty only for an array.
    variables[first.text] = {type, !size.empty()};
    emit(std::string("static ") + (type == typeInteger ? "short " : "unsigned short ") +
         name(first.text) + size + ";");
}

// ---- expressions ---------------------------------------------------------------------------

std::string translateExpression(Type *firstType = nullptr);

// The variable, or the element: indexes count from 1.
std::string designator(const std::string &identifier) {
    auto found = variables.find(identifier);
    if (found == variables.end()) fail("undeclared " + identifier);
    // A plain variable returns without reading another token. For an array the index is a full
    // expression in braces, so a[{i}] gives v_a[(v_i) - 1].
    if (!found->second.isArray) return name(identifier);
    expectSymbol('[');
    std::string index = translateExpression();
    expectSymbol(']');
    return name(identifier) + "[" + index + " - 1]";
}

std::string charLiteral(char c) {
    if (c == '\'' || c == '\\') return std::string("'\\") + c + "'";
    // Written as a decimal number from 0 to 255, because a C character constant above 127 may be
    // negative where char is signed.
    if (c < 32 || c > 126) return std::to_string(static_cast<unsigned char>(c));
    return std::string("'") + c + "'";
}

std::string translateSum(Type &first);

// factor = "(" sum ")" | designator | number | character | "-" factor
std::string translateFactor(Type &first) {
    Token t = reader->take();
    // Only the first operand sets the type, so {c + 1} with a char c stays a char and is written
    // as a character. An index inside designator has a type variable of its own and does not
    // disturb this one.
    auto note = [&](Type type) {
        if (first == typeNone) first = type;
    };
    if (isSymbol(t, '(')) {
        std::string sum = translateSum(first);
        expectSymbol(')');
        return "(" + sum + ")";
    }
    if (t.kind == Kind::word) {
        // The count test matters: operator[] alone would insert an undeclared name, and designator
        // would then find it instead of failing.
        note(variables.count(t.text) ? variables[t.text].type : typeWord);
        return designator(t.text);
    }
    if (t.kind == Kind::number) {
        note(typeWord);
        return t.text;
    }
    if (t.kind == Kind::character) {
        note(typeChar);
        return charLiteral(t.c);
    }
    if (isSymbol(t, '-')) {
        // Noted before the operand is read, so {-c} counts as integer even when c is a char.
        note(typeInteger);
        return "-" + translateFactor(first);
    }
    fail("no operand");
}

// term = factor { ("*" | "/") factor }      sum = term { ("+" | "-") term }
std::string translateTerm(Type &first) {
    std::string text = translateFactor(first);
    while (isSymbol(reader->peek(), '*') || isSymbol(reader->peek(), '/')) {
        char op = reader->take().c;
        text += std::string(" ") + op + " " + translateFactor(first);
    }
    return text;
}
std::string translateSum(Type &first) {
    std::string text = translateTerm(first);
    // Operators are copied without extra parentheses, as C gives these four the same precedence
    // and left-to-right grouping.
    while (isSymbol(reader->peek(), '+') || isSymbol(reader->peek(), '-')) {
        char op = reader->take().c;
        text += std::string(" ") + op + " " + translateTerm(first);
    }
    return text;
}

// expression = "{" sum ( "}" | ")" )
std::string translateExpression(Type *firstType) {
    expectSymbol('{');
    Type first = typeNone;
    std::string sum = translateSum(first);
    Token close = reader->take();
    if (!isSymbol(close, '}') && !isSymbol(close, ')')) fail("expression without its end");
    if (firstType) *firstType = first;
    return "(" + sum + ")";
}

// comparison = expression relation expression, compared as unsigned words
std::string translateComparison() {
    std::string left = translateExpression();
    std::string relation;
    while (isSymbol(reader->peek(), '<') || isSymbol(reader->peek(), '>') ||
           isSymbol(reader->peek(), '='))
        relation += reader->take().c;
    if (relation == "=") relation = "==";
    if (relation == "<>" || relation == "><") relation = "!=";
    std::string right = translateExpression();
    // Without the casts C would compare as int: a short of -1 would be below 1, and 65535 + 1
    // would be 65536. Here they become 65535 and 0.
    return "((unsigned short)" + left + " " + relation + " (unsigned short)" + right + ")";
}

// condition = and-chain { "\" and-chain }     and-chain = comparison { ("&" | "^") comparison }
std::string translateCondition() {
    std::string orChain, andChain = translateComparison();
    for (;;) {
        const Token &t = reader->peek();
        if (isSymbol(t, '&') || isSymbol(t, '^')) {
            char op = reader->take().c;
            std::string next = translateComparison();
            andChain = "(" + andChain + " " + op + " " + next + ")";
        } else if (isSymbol(t, '\\')) {
            reader->take();
            orChain = orChain.empty() ? andChain : "(" + orChain + " | " + andChain + ")";
            andChain = translateComparison();
        } else {
            break;
        }
    }
    return orChain.empty() ? andChain : "(" + orChain + " | " + andChain + ")";
}

// ---- statements ----------------------------------------------------------------------------

int temporaries = 0;

void translateStatement(const Token &first);

// The statements up to the end keyword, which is taken.
void translateSequence(const char *endKeyword) {
    for (;;) {
        Token t = reader->take();
        // Nested blocks take their own end keywords inside translateStatement, so the one met here
        // closes this sequence.
        if (isWord(t, endKeyword)) return;
        translateStatement(t);
    }
}

std::string cString(const std::string &text) {
    std::string s = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            s += '\\';
            // The question mark is escaped so that no trigraph can form. Three octal digits,
            // always, keep a following digit out of the escape: byte 7 before the character 1
            // gives \0071.
            s += static_cast<char>(c);
        } else if (c < 32 || c > 126 || c == '?') {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            s += octal;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + "\"";
}

void translateWrite(bool newline) {
    expectSymbol('(');
    // A string literal stands bare between the parentheses, anything else must be an expression in
    // braces, whose first operand picks wc or wn.
    if (reader->peek().kind == Kind::string) {
        emit("ws(" + cString(reader->take().text) + ");");
    } else {
        Type type = typeNone;
        std::string e = translateExpression(&type);
        emit((type == typeChar ? "wc(" : "wn(") + e + ");");
    }
    expectSymbol(')');
    expectSymbol(';');
    if (newline) emit(" nl();");
}

void translateStatement(const Token &first) {
    if (isWord(first, "equal")) {
        expectSymbol(':');
        std::string target = designator(reader->take().text);
        expectSymbol(',');
        std::string value = translateExpression();
        // Emitted before the semicolon is taken, so the text stays ahead of any line end that
        // reading it might produce.
        emit(target + " = " + value + ";");
        expectSymbol(';');
    } else if (isWord(first, "for")) {
        std::string v = designator(reader->take().text);
        expectSymbol('=');
        std::string from = translateExpression();
        expectWord("to");
        // A fresh number for each loop keeps nested limits apart. The limit is computed once,
        // after the start value is stored, so changing its operands in the body does not change
        // the number of rounds.
        std::string limit = "limit" + std::to_string(temporaries++);
        std::string to = translateExpression();
        emit(v + " = " + from + "; { unsigned short " + limit + " = " + to + "; do {");
        expectWord("do");
        translateSequence("endfor");
        expectSymbol(';');
        // From 1 to 3 the body sees 1, 2, 3 and the variable ends at 4; from 5 to 3 it runs once
        // with 5, then 6 <= 3 stops it. If the variable is an array element, its index is
        // evaluated again at each test.
        emit("} while ((unsigned short)++" + v + " <= " + limit + "); }");
    } else if (isWord(first, "if")) {
        std::string condition = translateCondition();
        emit("if (" + condition + ") {");
        expectWord("then");
        translateSequence("endif");
        expectSymbol(';');
        emit("}");
        // This peek may move to a later line, which is why the closing brace was emitted first.
        if (isWord(reader->peek(), "else")) {
            reader->take();
            emit(" else {");
            translateSequence("endelse");
            expectSymbol(';');
            emit("}");
        }
    } else if (isWord(first, "case")) {
        std::string selector = "selector" + std::to_string(temporaries++);
        std::string place = designator(reader->take().text);
        // The pointer fixes the place, index included, once, but the value is read again for each
        // test. The ifs are not joined by else: a branch for 1 that sets the selector to 2 lets a
        // later branch for 2 run as well.
        emit("{ unsigned short *" + selector + " = (unsigned short *)&" + place + ";");
        expectWord("of");
        while (!isWord(reader->peek(), "endcase")) {
            std::string value = translateExpression();
            emit(" if (*" + selector + " == " + value + ") {");
            expectSymbol(':');
            translateSequence("endc");
            emit(" }");
        }
        reader->take();
        expectSymbol(';');
        emit(" }");
    } else if (isWord(first, "write") || isWord(first, "writeln")) {
        translateWrite(first.text == "writeln");
    } else if (isWord(first, "read")) {
        expectSymbol('(');
        std::string identifier = reader->take().text;
        std::string target = designator(identifier);
        expectSymbol(')');
        expectSymbol(';');
        // The lookup cannot insert a name here, since designator has already failed on an
        // undeclared one.
        bool isChar = variables[identifier].type == typeChar;
        emit(target + (isChar ? " = (unsigned short)getchar();" : " = rn();") + " nl();");
    } else if (first.kind == Kind::word) {
        // Any word not recognised above is accepted if a semicolon follows directly; a misspelt
        // keyword with operands fails here.
        expectSymbol(';'); // an empty statement
        emit(";");
    } else {
        fail("no statement begins with this");
    }
}

// wn prints five digits, so 42 comes out as 00042, and its mask turns -1 into 65535. rn also
// consumes the character that ends the number and returns 0 when there is no digit.
const char *const prelude =
    "int putchar(int);\n"
    "int getchar(void);\n"
    "static void ws(const char *s) { while (*s) putchar(*s++); }\n"
    "static void wn(unsigned v) { char d[5]; int k; v &= 65535; for (k = 4; k >= 0; k--) { d[k] = "
    "'0' + v "
    "% 10; v /= 10; } for (k = 0; k < 5; k++) putchar(d[k]); }\n"
    "static void wc(unsigned v) { putchar(v & 255); }\n"
    "static void nl(void) { putchar(13); putchar(10); }\n"
    "static unsigned short rn(void) { unsigned v = 0; int c; while ((c = getchar()) >= '0' && c "
    "<= '9') v = v * 10 + (unsigned)(c - '0'); return (unsigned short)v; }\n";

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-c SOURCE.src > PROGRAM.c\n");
        return 2;
    }
    Reader r(argv[1]);
    reader = &r;
    // Must precede the first token read, because reading emits line ends. The declarations then
    // come out before main opens, at file scope.
    emit(prelude);
    expectWord("var");
    while (!isWord(reader->peek(), "endvar")) translateDeclaration(reader->take());
    reader->take();
    expectWord("begin");
    emit("int main(void) {");
    translateSequence("end");
    emit(" return 0; }");
    // Pass 1 scans the rest; here it is comment.
    r.hasComment = false;
    // The closing end must be the last token of its line; even a semicolon after it is refused.
    if (r.next < r.tokens.size()) fail("text after end on its line");
    // Reads raw lines past the tokenizer, so this text may hold anything, such as an unclosed
    // quote.
    while (r.readLine()) {
        emit("\n");
        emit(lineComment(r.line));
    }
    emit("\n");
    flushOut();
    // flushOut only hands the text to stdio; an error that shows when it is really written is
    // caught here.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
