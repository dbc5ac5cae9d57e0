/*
 * Gathers two lists while a compile runs, the first token of each source line and the image
 * position of each mark, then copies the final tables and image. Lookups chain binary searches
 * over them, from image offset to mark to token to line, so both lists must stay in ascending
 * order.
 */
#include "codegen/recorder.h"

#include "codegen/image.h"
#include "scanner/scanner.h"
#include "scanner/tokenfile.h"

#include <algorithm>

Recording *recording;

void noteSourceLine() {
    recording->lines.push_back(SourceLine{static_cast<uint32_t>(tokensWritten()),
                                          std::string(lineShown, lineShownLength)});
}

// The current token of pass 2 is always the last one read, the saved one included.
void noteMark(MarkKind kind) {
    CodeMark mark{imagePosition(), static_cast<uint32_t>(tokensRead() - 1), kind};
    std::vector<CodeMark> &marks = recording->marks;
    if (kind != MarkKind::header) recording->codeStarted = true;
    // Comparing with the last mark is enough, as positions only grow.
    if (!marks.empty() && marks.back().position == mark.position)
        marks.back() = mark;
    else
        marks.push_back(mark);
}

void finishRecording(int exitCode, const char *tokenFileName, const char *imageFileName) {
    recording->exitCode = exitCode;
    recording->tokenFileName = tokenFileName;
    recording->imageFileName = imageFileName;
    recording->tables = tables;
    recording->image.assign(imageBytes(), imageBytes() + imageLength());
}

int Recording::lineOfToken(uint32_t t) const {
    auto after = std::upper_bound(lines.begin(), lines.end(), t,
                                  [](uint32_t t, const SourceLine &l) { return t < l.firstToken; });
    return static_cast<int>(after - lines.begin());
}

const CodeMark *Recording::markAt(uint16_t p) const {
    auto after = std::upper_bound(marks.begin(), marks.end(), p,
                                  [](uint16_t p, const CodeMark &m) { return p < m.position; });
    if (after == marks.begin()) return nullptr;
    return &*(after - 1);
}

int Recording::lineOfPosition(uint16_t p) const {
    const CodeMark *mark = markAt(p);
    return mark ? lineOfToken(mark->token) : 0;
}

uint16_t Recording::markEnd(size_t i) const {
    // The last mark's end is right only after finishRecording has filled image.
    return i + 1 < marks.size() ? marks[i + 1].position : static_cast<uint16_t>(image.size());
}
