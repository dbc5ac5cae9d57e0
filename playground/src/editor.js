// The source editor: CodeMirror with the language's highlighting, breakpoints on the line
// numbers, and the marks the page puts on lines (the error's place, the current line, the
// line under the pointer in the listing).
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { bracketMatching } from "@codemirror/language";
import { EditorState, RangeSet, StateEffect, StateField } from "@codemirror/state";
import {
  Decoration, EditorView, GutterMarker, drawSelection, gutterLineClass, highlightActiveLine,
  keymap, lineNumbers,
} from "@codemirror/view";
import { highlight, language } from "./language.js";

// What the page marks: every field a line number from 1, or 0 for none.
const noMarks = { errorLine: 0, errorColumn: 0, currentLine: 0, hoverLine: 0, colours: null };
const setMarks = StateEffect.define();
const toggleBreakpoint = StateEffect.define();

const breakpointMarker = new (class extends GutterMarker {
  elementClass = "cm-breakpoint";
})();

function lineStart(doc, number) {
  return number >= 1 && number <= doc.lines ? doc.line(number) : null;
}

function buildDecorations(doc, marks) {
  const ranges = [];
  const onLine = (number, cls) => {
    const line = lineStart(doc, number);
    if (line) ranges.push(Decoration.line({ class: cls }).range(line.from));
  };
  if (marks.colours) {
    for (const [number, colour] of marks.colours) onLine(number, `cm-colour-${colour}`);
  }
  onLine(marks.hoverLine, "cm-hover-line");
  onLine(marks.currentLine, "cm-current-line");
  onLine(marks.errorLine, "cm-error-line");
  const line = lineStart(doc, marks.errorLine);
  if (line && marks.errorColumn >= 1) {
    const from = Math.min(line.from + marks.errorColumn - 1, line.to);
    const to = Math.min(from + 1, line.to);
    if (to > from) ranges.push(Decoration.mark({ class: "cm-error-place" }).range(from, to));
  }
  return Decoration.set(ranges, true);
}

const marksField = StateField.define({
  create: () => ({ marks: noMarks, decorations: Decoration.none }),
  update(value, transaction) {
    let marks = value.marks;
    for (const effect of transaction.effects) if (effect.is(setMarks)) marks = effect.value;
    // An edit makes the error's place and the run's line stale.
    if (transaction.docChanged && marks === value.marks) marks = noMarks;
    if (marks === value.marks && !transaction.docChanged) return value;
    return { marks, decorations: buildDecorations(transaction.state.doc, marks) };
  },
  provide: (field) => EditorView.decorations.from(field, (value) => value.decorations),
});

const breakpointsField = StateField.define({
  create: () => RangeSet.empty,
  update(set, transaction) {
    set = set.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (!effect.is(toggleBreakpoint)) continue;
      let present = false;
      set.between(effect.value, effect.value, () => { present = true; });
      set = present
        ? set.update({ filter: (from) => from !== effect.value })
        : set.update({ add: [breakpointMarker.range(effect.value)] });
    }
    return set;
  },
  provide: (field) => gutterLineClass.from(field),
});

export function createEditor(parent, { text, onChange, onRun }) {
  let marks = noMarks;
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: text,
      extensions: [
        lineNumbers({
          domEventHandlers: {
            mousedown(view, block) {
              view.dispatch({ effects: toggleBreakpoint.of(block.from) });
              document.dispatchEvent(new CustomEvent("breakpoints"));
              return true;
            },
          },
        }),
        history(),
        drawSelection(),
        highlightActiveLine(),
        bracketMatching(),
        language,
        highlight,
        marksField,
        breakpointsField,
        keymap.of([{ key: "Mod-Enter", run: () => { onRun(); return true; } },
                   ...defaultKeymap, ...historyKeymap]),
        EditorView.contentAttributes.of({ "aria-label": "source", spellcheck: "false" }),
        EditorView.updateListener.of((update) => {
          if (!update.docChanged) return;
          marks = noMarks;
          onChange(update.state.doc.toString());
        }),
      ],
    }),
  });

  return {
    view,
    text: () => view.state.doc.toString(),
    setText(newText) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: newText } });
    },
    // Changes some of the marks and keeps the others.
    mark(changes) {
      marks = { ...marks, ...changes };
      view.dispatch({ effects: setMarks.of(marks) });
      if (changes.currentLine || changes.errorLine) {
        const line = lineStart(view.state.doc, changes.currentLine || changes.errorLine);
        if (line) view.dispatch({ effects: EditorView.scrollIntoView(line.from, { y: "nearest" }) });
      }
    },
    clearMarks() {
      marks = noMarks;
      view.dispatch({ effects: setMarks.of(marks) });
    },
    // The line numbers (from 1) that hold a breakpoint.
    breakpoints() {
      const lines = [];
      const set = view.state.field(breakpointsField);
      for (let cursor = set.iter(); cursor.value; cursor.next()) {
        lines.push(view.state.doc.lineAt(cursor.from).number);
      }
      return lines;
    },
    lineAtPointer(event) {
      const position = view.posAtCoords({ x: event.clientX, y: event.clientY });
      return position === null ? 0 : view.state.doc.lineAt(position).number;
    },
  };
}
