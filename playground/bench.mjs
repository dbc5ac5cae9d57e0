// The playground's speed in headless Chromium, for make bench:
//   node playground/bench.mjs PAGE_DIR CPU_SOURCE
// prints a table: the compile of each example in the page (median of many), and the machine
// in WebAssembly on the benchmark's cpu program (instructions per second of the run itself).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { chromium } from "playwright-core";
import { serve } from "./serve.mjs";

const [pageDir = "build/playground", cpuSource] = process.argv.slice(2);
const server = await serve(pageDir);
const chromiumPath = process.env.CHROMIUM ?? execFileSync("which", ["chromium"], { encoding: "utf8" }).trim();
const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--no-first-run"],
});
const page = await browser.newPage();
const loadStarted = Date.now();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForSelector("body[data-ready=true]");
const loadMs = Date.now() - loadStarted;

// Each example compiled many times in a row: the clock of a page is too coarse for one.
const compileMs = await page.evaluate(() => {
  const { page: state } = window.playground;
  const times = {};
  const rounds = 500;
  for (const [name, text] of Object.entries(state.examples)) {
    state.compile(name, text);
    const started = performance.now();
    for (let i = 0; i < rounds; ++i) state.compile(name, text);
    times[name] = (performance.now() - started) / rounds;
  }
  return times;
});

let machine = null;
if (cpuSource && fs.existsSync(cpuSource)) {
  await page.evaluate((source) => {
    window.playground.editor.setText(source);
    document.getElementById("name").value = "cpu";
    document.getElementById("limit").value = "100000000000";
    document.getElementById("run").click();
  }, fs.readFileSync(cpuSource, "utf8"));
  await page.waitForSelector("body[data-run=ended]", { timeout: 600_000 });
  machine = await page.evaluate(() => window.playground.page.runner.last());
}
await browser.close();
server.close();

const worst = Math.max(...Object.values(compileMs));
console.log("### The playground (headless Chromium)");
console.log();
console.log(`Page ready ${loadMs} ms after it was asked for, from a local server.`);
console.log();
console.log("| example | compile in the page, ms (mean of 500) |");
console.log("|---|---:|");
for (const [name, ms] of Object.entries(compileMs)) console.log(`| ${name} | ${ms.toFixed(3)} |`);
console.log();
if (machine) {
  const rate = machine.instructions / (machine.milliseconds / 1000);
  console.log(`cpu: ${machine.instructions} instructions in ${machine.milliseconds.toFixed(0)} ms ` +
    `of the machine in WebAssembly: ${(rate / 1e6).toFixed(0)} million per second ` +
    `(${machine.message}).`);
  console.log();
  console.log("| target | met |");
  console.log("|---|---|");
  console.log(`| the page ready within 1 s | ${loadMs < 1000 ? "yes" : "no"} |`);
  console.log(`| every example compiles in under 10 ms in the page | ${worst < 10 ? "yes" : "no"} |`);
  console.log(`| the machine in WebAssembly at 2×10^8 instructions per second or more | ${rate >= 2e8 ? "yes" : "no"} |`);
} else {
  console.log("cpu: no source given; the machine's row is left out.");
}
console.log();
