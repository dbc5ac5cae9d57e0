// The listing beside the source: each source line with the instructions and data its code
// became, from the compiler's own listing. Lines and their code share a colour, and the line
// under the pointer is lit on both sides.
const $ = (id) => document.getElementById(id);
const colours = 6;

// A row's text is the compiler's listing's line for it; the rows of a line that made code
// have its colour.
function rowElement(row, coloured) {
  const element = document.createElement("div");
  element.className = `row ${row.kind}`;
  if (coloured.has(row.line)) element.classList.add(`colour-${coloured.get(row.line)}`);
  element.dataset.line = row.line;
  if (row.kind !== "line") element.dataset.address = row.address;
  element.textContent = row.text;
  return element;
}

export function createListing({ editor, listingOf }) {
  const view = $("listing-view");
  const button = $("listing");
  let open = false;
  let lit = 0;

  function light(line) {
    if (line === lit) return;
    for (const row of view.querySelectorAll(".row.lit")) row.classList.remove("lit");
    lit = line;
    if (line) for (const row of view.querySelectorAll(`.row[data-line="${line}"]`)) row.classList.add("lit");
    editor.mark({ hoverLine: line });
  }

  // The listing of the last compile; the source lines that made code get their colours.
  function fill() {
    const { header, rows } = listingOf();
    const top = document.createElement("div");
    top.className = "header";
    top.textContent = header;
    const coloured = new Map();
    for (const row of rows) if (row.kind !== "line") coloured.set(row.line, row.line % colours);
    view.replaceChildren(top, ...rows.map((row) => rowElement(row, coloured)));
    editor.mark({ colours: [...coloured] });
  }

  function show(wanted) {
    open = wanted;
    view.hidden = !open;
    button.setAttribute("aria-pressed", String(open));
    if (open) fill();
    else editor.mark({ colours: null, hoverLine: 0 });
  }

  button.addEventListener("click", () => show(!open));
  view.addEventListener("mouseover", (event) => {
    const row = event.target.closest(".row");
    if (row) light(Number(row.dataset.line));
  });
  view.addEventListener("mouseleave", () => light(0));
  editor.view.dom.addEventListener("mousemove", (event) => {
    if (!open) return;
    const line = editor.lineAtPointer(event);
    light(line);
    if (line) view.querySelector(`.row[data-line="${line}"]`)?.scrollIntoView({ block: "nearest" });
  });
  editor.view.dom.addEventListener("mouseleave", () => { if (open) light(0); });
  document.addEventListener("compiled", () => { if (open) fill(); });
  // The instruction the machine stands at, at each pause; none once the run is over.
  document.addEventListener("machine-stop", ({ detail }) => {
    for (const row of view.querySelectorAll(".row.current")) row.classList.remove("current");
    const row = detail.paused && view.querySelector(`.row[data-address="${detail.ip}"]`);
    if (!row) return;
    row.classList.add("current");
    if (open) row.scrollIntoView({ block: "center" });
  });
  return { show, isOpen: () => open };
}
