// The machine runs here, away from the page, so that a program that loops for ever leaves the
// page alive. The page sends start, keys, step, continue and stop; the worker answers with the
// program's output, each pause (the line, the registers, the variables) and the end.
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const outcome = { paused: 0, waitingForKey: 1, sliceSpent: 2, ended: 3 };
const mode = { run: 0, statement: 1, instruction: 2 };
const slice = 4_000_000; // instructions between two looks at the page's messages

let wasm = null;
const run = {
  active: false,  // a program is loaded and has not ended
  busy: false,    // the loop below is going
  stopRequested: false,
  limit: 0,
  breakpoints: [],
  keyArrived: null, // resolves a wait for a key
  milliseconds: 0,  // spent in the machine, waits for keys left out
};

async function load() {
  const base = new URL(".", self.location.href);
  const { default: loadPlayground } = await import(new URL("playground.mjs", base).href);
  wasm = await loadPlayground({ locateFile: (file) => new URL(file, base).href });
}
const loaded = load();

function copyIn(bytes) {
  const at = wasm._malloc(bytes.length + 1);
  wasm.HEAPU8.set(bytes, at);
  wasm.HEAPU8[at + bytes.length] = 0;
  return at;
}

function flushOutput() {
  const length = wasm._sessionOutputLength();
  if (length === 0) return;
  const at = wasm._sessionOutput();
  postMessage({ type: "output", text: decoder.decode(wasm.HEAPU8.subarray(at, at + length)) });
  wasm._sessionClearOutput();
}

const state = () => JSON.parse(wasm.UTF8ToString(wasm._sessionState()));

function setBreakpoints(lines) {
  run.breakpoints = lines;
  if (!run.active) return;
  wasm._sessionSetBreakpoint(0);
  for (const line of lines) wasm._sessionSetBreakpoint(line);
}

function start({ name, source, limit, breakpoints }) {
  const nameAt = copyIn(encoder.encode(name));
  const bytes = encoder.encode(source);
  const sourceAt = copyIn(bytes);
  const exitCode = wasm._sessionStart(nameAt, sourceAt, bytes.length);
  wasm._free(nameAt);
  wasm._free(sourceAt);
  if (exitCode !== 0) {
    postMessage({ type: "refused", exitCode });
    return false;
  }
  run.active = true;
  run.stopRequested = false;
  run.limit = limit;
  run.milliseconds = 0;
  setBreakpoints(breakpoints);
  return true;
}

// A moment for the page's messages (stop, keys) to arrive between slices.
const yieldToMessages = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(null);
});

function end() {
  run.active = false;
  postMessage({ type: "ended", state: state(), milliseconds: run.milliseconds });
}

async function go(how) {
  if (!run.active || run.busy) return;
  run.busy = true;
  try {
    for (;;) {
      if (run.stopRequested) {
        wasm._sessionInterrupt();
        return end();
      }
      const left = run.limit - wasm._sessionInstructions();
      if (left <= 0) return end();
      const count = Math.min(left, slice);
      const started = performance.now();
      const result = wasm._sessionRun(how, count, run.breakpoints.length > 0 ? 1 : 0);
      run.milliseconds += performance.now() - started;
      flushOutput();
      if (result === outcome.paused) return postMessage({ type: "paused", state: state() });
      if (result === outcome.ended) return end();
      if (result === outcome.waitingForKey) {
        postMessage({ type: "waiting" });
        await new Promise((resolve) => { run.keyArrived = resolve; });
        run.keyArrived = null;
      } else {
        await yieldToMessages(); // the slice is spent: go on, unless stopped meanwhile
      }
    }
  } finally {
    run.busy = false;
  }
}

self.onmessage = async ({ data }) => {
  await loaded;
  switch (data.type) {
  case "start":
    if (start(data)) {
      postMessage({ type: "started" });
      go(data.paused ? mode.statement : mode.run);
    }
    break;
  case "keys":
    if (!run.active) break;
    {
      const bytes = encoder.encode(data.text);
      const at = copyIn(bytes);
      wasm._sessionKeys(at, bytes.length);
      wasm._free(at);
    }
    run.keyArrived?.();
    break;
  case "breakpoints":
    setBreakpoints(data.lines);
    break;
  case "continue":
    go(mode.run);
    break;
  case "step":
    go(mode.statement);
    break;
  case "step-instruction":
    go(mode.instruction);
    break;
  case "stop":
    if (!run.active) break;
    run.stopRequested = true;
    if (run.keyArrived) run.keyArrived();
    else if (!run.busy) { wasm._sessionInterrupt(); end(); }
    break;
  }
};
