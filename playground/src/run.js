// The run in the page: the worker that holds the machine, the program's console in xterm.js,
// the buttons of the run and of stepping, the current line and the variables.
import { Terminal } from "@xterm/xterm";

const $ = (id) => document.getElementById(id);

function formatWord(value) {
  return value.toString(16).toUpperCase().padStart(4, "0");
}

// The registers, the flags and the variables at a pause or at the end.
function showVariables(state) {
  const panel = $("variables");
  panel.replaceChildren();
  const table = document.createElement("table");
  for (const variable of state.variables) {
    const row = table.insertRow();
    row.dataset.name = variable.name;
    row.insertCell().textContent = variable.name;
    row.insertCell().textContent = variable.type;
    row.insertCell().textContent = variable.type.startsWith("array")
      ? `[${variable.values.join(", ")}]` : variable.values[0];
  }
  const registers = document.createElement("div");
  registers.className = "registers";
  const r = state.registers;
  const words = (names) => names.map((n) => `${n.toUpperCase()}=${formatWord(r[n])}`).join(" ");
  registers.textContent = [
    words(["ax", "bx", "cx", "dx"]), words(["si", "di", "bp", "sp"]),
    words(["cs", "ds", "es", "ss"]), `IP=${formatWord(r.ip)} FLAGS=${formatWord(r.flags)}`,
    Object.entries(state.flags).map(([n, v]) => `${n.toUpperCase()}=${v}`).join(" "),
    `${formatWord(state.ip)}: ${state.instruction}`,
  ].join("\n");
  panel.append(table, registers);
}

export function createRunner({ editor, compile, status }) {
  const terminal = new Terminal({
    cols: 80, rows: 20, convertEol: false, fontSize: 14, cursorBlink: true,
    theme: { background: "#000000", foreground: "#c0c0c0" },
  });
  terminal.open($("console"));
  const worker = new Worker(new URL("worker.js", document.baseURI), { type: "module" });
  const run = { active: false, paused: false };

  function setButtons() {
    $("stop").disabled = !run.active;
    $("continue").disabled = !(run.active && run.paused);
    $("run").disabled = run.active && !run.paused;
  }

  function pauseAt(state) {
    run.paused = true;
    editor.mark({ currentLine: state.line, errorLine: 0 });
    status(state.line ? `Пауза: строка ${state.line}` : "Пауза");
    showVariables(state);
    setButtons();
    document.dispatchEvent(new CustomEvent("machine-stop", { detail: { paused: true, ip: state.ip } }));
  }

  function ended(state, milliseconds) {
    run.active = false;
    run.paused = false;
    editor.mark({ currentLine: 0 });
    const where = state.line ? `, строка ${state.line}` : "";
    // A fault as comrun tells it: "prog.src:7: деление на ноль: equal : b , {1000 / a};".
    const what = state.fault || `Программа: ${state.message}${where}`;
    status(`${what} (${state.instructions} команд)`);
    run.last = { ...state, milliseconds };
    if (state.faulty && state.line) editor.mark({ errorLine: state.line, errorColumn: 0 });
    showVariables(state);
    document.body.dataset.run = "ended";
    document.dispatchEvent(new CustomEvent("machine-stop", { detail: { paused: false } }));
    setButtons();
  }

  worker.onmessage = ({ data }) => {
    switch (data.type) {
    case "output": terminal.write(data.text); break;
    case "started": document.body.dataset.run = "running"; break;
    case "waiting": document.body.dataset.run = "waiting"; break;
    case "paused": pauseAt(data.state); document.body.dataset.run = "paused"; break;
    case "ended": ended(data.state, data.milliseconds); break;
    case "refused": run.active = false; setButtons(); break;
    }
  };

  terminal.onData((text) => {
    if (run.active) worker.postMessage({ type: "keys", text });
  });

  function start(paused) {
    const compiled = compile();
    if (!compiled || compiled.exitCode !== 0) return;
    terminal.reset();
    run.active = true;
    run.paused = false;
    setButtons();
    document.body.dataset.run = "starting";
    worker.postMessage({
      type: "start", name: `${compiled.baseName}.src`, source: editor.text(), paused,
      limit: Math.max(1, Number($("limit").value) || 1), breakpoints: editor.breakpoints(),
    });
    status("Программа работает");
    if (!paused) terminal.focus();
  }

  function step(type) {
    if (!run.active) return start(true);
    if (!run.paused) return;
    run.paused = false;
    document.body.dataset.run = "running";
    worker.postMessage({ type: "breakpoints", lines: editor.breakpoints() });
    worker.postMessage({ type });
    if (type === "continue") terminal.focus();
  }

  // A breakpoint set while the program runs counts from the next slice of its run on.
  document.addEventListener("breakpoints", () => {
    if (run.active) worker.postMessage({ type: "breakpoints", lines: editor.breakpoints() });
  });

  $("run").addEventListener("click", () => (run.paused ? step("continue") : start(false)));
  $("stop").addEventListener("click", () => worker.postMessage({ type: "stop" }));
  $("step").addEventListener("click", () => step("step"));
  $("step-instruction").addEventListener("click", () => step("step-instruction"));
  $("continue").addEventListener("click", () => step("continue"));
  setButtons();
  return { terminal, last: () => run.last };
}
