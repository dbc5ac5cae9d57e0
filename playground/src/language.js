// Highlighting of the language in the editor: keywords, names, numbers, strings, character
// literals, and the comment that the rest of a line after ";" is.
import { HighlightStyle, StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { tags } from "@lezer/highlight";

export const keywords = new Set([
  "var", "endvar", "byte", "integer", "char", "word", "array", "of", "begin", "end", "for",
  "to", "do", "endfor", "if", "then", "endif", "else", "endelse", "case", "endc", "endcase",
  "beginc", "write", "writeln", "read", "equal", "and", "or", "xor",
]);

// One token of a line; after a ";" outside a literal the rest of the line is a comment.
function token(stream, state) {
  if (stream.sol()) state.comment = false;
  if (state.comment) {
    stream.skipToEnd();
    return "comment";
  }
  if (stream.eatSpace()) return null;
  if (stream.eat(";")) {
    state.comment = true;
    return "punctuation";
  }
  if (stream.eat('"')) {
    while (!stream.eol() && stream.next() !== '"') {}
    return "string";
  }
  if (stream.match(/^'.'/u) || stream.match(/^'/)) return "character";
  if (stream.match(/^[0-9]+/)) return "number";
  if (stream.match(/^[a-z][a-z0-9]*/)) {
    return keywords.has(stream.current()) ? "keyword" : "variableName";
  }
  if (stream.eat(/[{}\[\]()]/)) return "bracket";
  stream.next();
  return "operator";
}

export const language = StreamLanguage.define({
  name: "source",
  startState: () => ({ comment: false }),
  token,
  blankLine: (state) => { state.comment = false; },
  copyState: (state) => ({ comment: state.comment }),
  tokenTable: { character: tags.character },
  languageData: { commentTokens: { line: ";" } },
});

// Class names as well as colours, so that a test can tell the kinds apart.
export const highlight = syntaxHighlighting(HighlightStyle.define([
  { tag: tags.keyword, class: "hl-keyword" },
  { tag: tags.variableName, class: "hl-name" },
  { tag: tags.number, class: "hl-number" },
  { tag: tags.string, class: "hl-string" },
  { tag: tags.character, class: "hl-char" },
  { tag: tags.comment, class: "hl-comment" },
]));
