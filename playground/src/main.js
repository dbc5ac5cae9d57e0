// The playground page: the editor, the compile with its report and files, and the run.
import { loadCompiler } from "./compiler.js";
import { createEditor } from "./editor.js";
import { createListing } from "./listing.js";
import { createRunner } from "./run.js";
import { fromFragment, toFragment } from "./share.js";

const $ = (id) => document.getElementById(id);
const base = document.baseURI;
const stored = { source: "playground.source", name: "playground.name" };

const page = {
  compile: null,   // the compiler, once its WebAssembly is loaded
  compiled: null,  // the last compile's results, for the run and the downloads
  examples: {},
  downloads: [],   // object URLs to let go at the next compile
};

// The browser's storage, or null where it refuses it to the page (site data blocked).
function storage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function initialSource() {
  const shared = fromFragment(location.hash);
  if (shared) return shared;
  const source = storage()?.getItem(stored.source) ?? null;
  if (source !== null) return { name: storage().getItem(stored.name) || "prog", source };
  return null;
}

function sourceName() {
  const name = $("name").value.trim() || "prog";
  return `${name}.src`;
}

function remember() {
  try {
    storage()?.setItem(stored.source, editor.text());
    storage()?.setItem(stored.name, $("name").value);
  } catch { /* full or refused: the address still carries the text */ }
  history.replaceState(null, "", toFragment($("name").value, editor.text()));
}

let rememberTimer = 0;
function rememberSoon() {
  clearTimeout(rememberTimer);
  rememberTimer = setTimeout(remember, 300);
}

const editor = createEditor($("editor"), {
  text: "",
  onChange: () => { rememberSoon(); },
  onRun: () => compile(),
});

// ---- the report ----------------------------------------------------------------------

// The console's highlighted characters come between SO and SI.
function showReport(text) {
  const report = $("report");
  report.replaceChildren();
  let highlighted = false;
  for (const piece of text.split(/([\x0E\x0F])/)) {
    if (piece === "\x0E" || piece === "\x0F") {
      highlighted = piece === "\x0E";
    } else if (piece) {
      const node = highlighted ? document.createElement("mark") : document.createTextNode(piece);
      if (highlighted) node.textContent = piece;
      report.append(node);
    }
  }
}

function offerDownload(bytes, fileName, label) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  page.downloads.push(url);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.textContent = `${label} ${fileName}`;
  $("downloads").append(link);
}

function clearDownloads() {
  for (const url of page.downloads) URL.revokeObjectURL(url);
  page.downloads = [];
  $("downloads").replaceChildren();
}

export function compile() {
  if (!page.compile) return null;
  remember();
  const name = sourceName();
  const result = page.compile(name, editor.text());
  const baseName = name.slice(0, -4);
  page.compiled = { ...result, baseName };
  clearDownloads();
  editor.clearMarks();
  showReport(result.report);
  if (result.exitCode === 0) {
    $("status").textContent =
      `Готово: образ ${result.image.length} байт (${result.milliseconds.toFixed(1)} мс)`;
    offerDownload(result.image, `${baseName}.com`, "Скачать");
    offerDownload(result.tokens, `${baseName}.skn`, "Скачать");
  } else {
    $("status").textContent = `Ошибка компиляции (код ${result.exitCode})`;
    if (result.line > 0) editor.mark({ errorLine: result.line, errorColumn: result.column });
  }
  document.dispatchEvent(new CustomEvent("compiled", { detail: page.compiled }));
  return page.compiled;
}

// ---- examples and the start ----------------------------------------------------------

async function loadExamples() {
  const response = await fetch(new URL("examples.json", base));
  page.examples = await response.json();
  const menu = $("examples");
  for (const name of Object.keys(page.examples)) {
    const option = document.createElement("option");
    option.value = name;
    option.textContent = name;
    menu.append(option);
  }
  menu.addEventListener("change", () => {
    const name = menu.value;
    if (!name) return;
    $("name").value = name.replace(/\.src$/, "");
    editor.setText(page.examples[name]);
    remember();
  });
}

async function start() {
  $("compile").addEventListener("click", () => compile());
  $("name").addEventListener("input", rememberSoon);
  $("share").addEventListener("click", async () => {
    remember();
    $("status").textContent = "Ссылка на программу в адресной строке";
    try { await navigator.clipboard.writeText(location.href); } catch { /* not allowed here */ }
  });
  window.addEventListener("hashchange", () => {
    const shared = fromFragment(location.hash);
    if (shared && shared.source !== editor.text()) {
      $("name").value = shared.name;
      editor.setText(shared.source);
    }
  });
  const [compileFunction] = await Promise.all([loadCompiler(base), loadExamples()]);
  page.compile = compileFunction;
  page.listing = createListing({ editor, listingOf: () => page.compiled?.listing() ?? { header: "", rows: [] } });
  page.runner = createRunner({
    editor, compile, status: (text) => { $("status").textContent = text; },
  });
  const initial = initialSource();
  if (initial) {
    $("name").value = initial.name;
    editor.setText(initial.source);
  } else {
    $("name").value = "hello";
    editor.setText(page.examples["hello.src"] ?? "");
  }
  document.body.dataset.ready = "true";
}

export const playground = { page, editor, compile, $ };
window.playground = playground;
start();
