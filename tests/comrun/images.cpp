#include "images.h"

#include <cctype>
#include <stdexcept>

namespace images {

std::string hex(std::string_view text) {
    std::string bytes;
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not a hex digit in: " + std::string(text));
        digits += c;
        if (digits.size() == 2) {
            bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
            digits.clear();
        }
    }
    if (!digits.empty()) throw std::invalid_argument("odd hex digits in: " + std::string(text));
    return bytes;
}

std::string word(uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string header(std::string_view data, uint8_t filler) {
    return hex("1E B8 00 00 50 8C C8 8E D8 E9") + word(static_cast<uint16_t>(data.size() + 1)) +
           std::string(data) + static_cast<char>(filler);
}

const std::string printNumber = hex("B9 05 00"        // mov cx, 5
                                    "BA 00 00"        // mov dx, 0     first loop
                                    "BB 0A 00"        // mov bx, 10
                                    "F7 F3"           // div bx
                                    "83 C2 30"        // add dx, '0'
                                    "52"              // push dx
                                    "E2 F2"           // loop
                                    "B9 05 00"        // mov cx, 5
                                    "5A"              // pop dx        second loop
                                    "B4 02"           // mov ah, 02h
                                    "CD 21"           // int 21h
                                    "E2 F9");         // loop
const std::string newline = hex("B2 0D B4 02 CD 21"   // CR
                                "B2 0A B4 02 CD 21"); // LF
const std::string epilogue = hex("CD 20 C3");

namespace {

// The number input template; `limit` is the most digits taken.
std::string readNumber(uint8_t limit) {
    return hex("B9 00 00 51 BB 0A 00 B4 08 CD 21 3C 2F 76 1F 3C 3A 73 1B 83 F9") +
           static_cast<char>(limit) +
           hex("74 EF 8A D0 B4 02 CD 21 B6 00 83 EA 30 58 52 F7 E3 5A 03 C2 41 50 EB D9 "
               "3C 08 75 10 8A D0 B4 02 CD 21 58 BA 00 00 F7 F3 50 49 EB C5 3C 0D 75 C1 58");
}

std::string program(std::string_view code) {
    return header(std::string(2, '\0')) + std::string(code) + epilogue;
}

} // namespace

std::string stringProgram(std::string_view text) {
    // The string sits at 010Ch, right after the header's jump.
    std::string data = std::string(text) + '$';
    return header(data, '$') + hex("B4 09 BA 0C 01 CD 21") + newline + epilogue;
}

std::string yesNoProgram() {
    const std::string prompt = toCp866("Да или нет? $"), yes = toCp866("да\r\n$"),
                      no = toCp866("нет\r\n$"), other = "?\r\n$";
    // The strings follow one another from 010Ch, right after the header's jump.
    const uint16_t promptAt = 0x010C;
    const uint16_t yesAt = static_cast<uint16_t>(promptAt + prompt.size());
    const uint16_t noAt = static_cast<uint16_t>(yesAt + yes.size());
    const uint16_t otherAt = static_cast<uint16_t>(noAt + no.size());
    return header(prompt + yes + no + other, '$') + hex("B4 09 BA") + word(promptAt) +
           hex("CD 21") +                        // write the prompt
           hex("B4 08 CD 21") +                  // a key without echo
           hex("BA") + word(otherAt) +           // mov dx, "?"
           hex("3C A4 75 03 BA") + word(yesAt) + // cmp al, 'д'; jne; mov dx, "да"
           hex("3C AD 75 03 BA") + word(noAt) +  // cmp al, 'н'; jne; mov dx, "нет"
           hex("B4 09 CD 21") + epilogue;
}

const std::string keysUntilQ = hex("B4 08 CD 21" // wait for a key
                                   "3C 71"       // cmp al, 'q'
                                   "74 08"       // je to the end
                                   "8A D0"       // mov dl, al
                                   "B4 02 CD 21" // write it
                                   "EB F0"       // again
                                   "CD 20");

std::string stringsProgram(const std::vector<std::string> &texts) {
    std::string data, code;
    uint16_t at = 0x010C;
    for (const std::string &text : texts) {
        code += hex("B4 09 BA") + word(at) + hex("CD 21");
        data += text + '$';
        at = static_cast<uint16_t>(at + text.size() + 1);
    }
    return header(data, '$') + code + epilogue;
}

const std::string readByte = readNumber(3);
const std::string readWord = readNumber(5);
const std::string loadX = hex("B8 00 00 BB 0C 01 8B 07 50 58 50 58");

const std::vector<OutputCase> &outputCases() {
    static const std::vector<OutputCase> cases = {
        // var x : integer; begin equal : x , {5}; write({x}); end
        {"assign and write a number",
         hex("1E B8 00 00 50 8C C8 8E D8 E9 03 00  00 00  00"
             "B8 00 00 B8 05 00 50 58 50 58  BB 0C 01 89 07") +
             loadX + printNumber + epilogue,
         "00005"},
        {"write a string",
         hex("1E B8 00 00 50 8C C8 8E D8 E9 08 00 00 00 00 00 48 69 24 24"
             "B4 09 BA 10 01 CD 21 CD 20 C3"),
         "Hi"},
        {"writeln: the line end as written", stringProgram("Hi"), "Hi\r\n"},
        {"a dollar sign ends the string", stringProgram("A$B"), "A\r\n"},
        {"bytes above 7Fh unchanged", stringProgram("\x8F\xE0\xA8\xA2\xA5\xE2"),
         "\x8F\xE0\xA8\xA2\xA5\xE2\r\n"},
        {"the largest number", program(hex("B8 FF FF") + printNumber), "65535"},
        {"zero", program(hex("B8 00 00") + printNumber), "00000"},
        {"every byte through function 02h",
         hex("B2 00"   // mov dl, 0
             "B4 02"   // mov ah, 02h
             "CD 21"   // int 21h
             "FE C2"   // inc dl
             "75 F8"   // jnz back to mov ah
             "CD 20"), // int 20h
         [] {
             std::string all;
             for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
             return all;
         }()},
        {"function 02h leaves the character in AL",
         hex("B2 41 B4 02 CD 21"   // write 'A'
             "8A D0 FE C2"         // mov dl, al; inc dl
             "B4 02 CD 21 CD 20"), // write it
         "AB"},
        {"function 09h leaves AL as it was",
         hex("B8 41 09"          // mov ax, 0941h
             "BA 10 01 CD 21"    // write the string at 0110h
             "8A D0 B4 02 CD 21" // mov dl, al; write it
             "CD 20"             // int 20h
             "48 69 24"),        // "Hi$" at 0110h
         "HiA"},
        {"function 4Ch passes AL as the exit code", hex("B8 2A 4C CD 21"), "", 42},
        {"function 00h ends the program", hex("B2 41 B4 02 CD 21 B4 00 CD 21 B2 42"), "A"},
        {"int 20h ends the program", hex("B2 41 B4 02 CD 21 CD 20 B2 42"), "A"},
        {"a return to offset 0 ends the program", hex("B2 41 B4 02 CD 21 C3 B2 42"), "A"},
        {"jne rel16 taken",
         hex("31 C0 40"    // xor ax, ax; inc ax
             "0F 85 02 00" // jne over the int 20h
             "CD 20"       //
             "B2 4A B4 02 CD 21 CD 20"),
         "J"},
        {"jne rel16 not taken",
         hex("31 C0"       // xor ax, ax
             "0F 85 06 00" // jne over the write
             "B2 4E B4 02 CD 21 CD 20"),
         "N"},
        {"jne rel16 backwards",
         hex("B9 03 00"          // mov cx, 3
             "B2 2A B4 02 CD 21" // write '*'
             "49"                // dec cx
             "0F 85 F5 FF"       // jne back to the write
             "CD 20"),
         "***"},
        {"hlt goes on with the next instruction", hex("F4 B2 41 B4 02 CD 21 CD 20"), "A"},
        // a : array [1] of word; write("x"); write({a[{32629}]}); the element lies below SP,
        // where int 21h of write("x") left its return address, 0118h, as a processor does
        {"a program reads the frame that int 21h left below SP",
         hex("1E B8 00 00 50 8C C8 8E D8 E9 05 00 00 00 78 24 24 B4 09 BA 0E 01 CD 21 B8 00 00"
             "B8 00 00 B8 75 7F 50 58 50 58 48 BB 0C 01 03 D8 03 D8 8B 07 50 58 50 58 B9 05 00"
             "BA 00 00 BB 0A 00 F7 F3 83 C2 30 52 E2 F2 B9 05 00 5A B4 02 CD 21 E2 F9 CD 20 C3"),
         "x00280"},
    };
    return cases;
}

} // namespace images
