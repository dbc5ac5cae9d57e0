// What the page's tests share: the built page on a local server, Debian's Chromium driven by
// Playwright, the native compiler to hold the page against, and a screenshot of every page
// whose test failed (build/playground-failures/).
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serve } from "../serve.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const built = process.env.PLAYGROUND_DIR ?? path.join(root, "build/playground");
const failures = path.join(root, "build/playground-failures");
export const nativeCompiler = process.env.NATIVE_COMPILER ?? path.join(root, "build/release/compiler");
export const nativeComrun = process.env.NATIVE_COMRUN ?? path.join(root, "build/release/comrun");
export const examplesDir = path.join(root, "examples");

// The browser on PATH, or the one CHROMIUM names.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("which", [name], { encoding: "utf8" }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error("no chromium on PATH (set CHROMIUM)");
}

let server, browser;
export let origin = "";

before(async () => {
  server = await serve(built);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: findChromium(),
    args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--no-first-run"],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// Runs body(page) on a fresh page (its own storage) opened at the playground, with the page
// loaded and the compiler ready; a failure keeps a screenshot named after the test. `init`
// runs in the page before its own scripts; `address` opens the page there instead.
export async function withPage(t, body, { hash = "", init = null, address = null } = {}) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  try {
    await openPlayground(page, hash, address);
    await body(page);
    if (errors.length) throw errors[0];
  } catch (error) {
    fs.mkdirSync(failures, { recursive: true });
    const name = t.name.replace(/[^\p{L}\p{N}]+/gu, "-");
    await page.screenshot({ path: path.join(failures, `${name}.png`), fullPage: true })
      .catch(() => {});
    throw error;
  } finally {
    await context.close();
  }
}

export async function openPlayground(page, hash = "", address = null) {
  await page.goto(`${address ?? `${origin}/`}${hash}`);
  await page.waitForSelector("body[data-ready=true]");
}

// Replaces the editor's text by typing-free insertion (the keys would auto-indent nothing,
// but are slow for whole programs).
export async function setSource(page, text) {
  const editor = page.getByLabel("source", { exact: true });
  await editor.click();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(text);
}

export async function compileInPage(page) {
  await page.getByLabel("compile", { exact: true }).click();
  await page.waitForFunction(() => document.getElementById("status").textContent !== "");
}

// The native compiler's command line on a source file in a fresh folder, with no terminal:
// what it writes on standard error, and the files it made (the listing with --listing).
export function compileNatively(name, source, options = []) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "playground-"));
  fs.writeFileSync(path.join(folder, name), source);
  const run = spawnSync("setsid", ["-w", nativeCompiler, ...options, name], {
    cwd: folder, stdio: ["ignore", "pipe", "pipe"],
  });
  const base = name.slice(0, -4);
  const read = (file) => fs.existsSync(path.join(folder, file))
    ? fs.readFileSync(path.join(folder, file)) : null;
  const result = {
    exitCode: run.status,
    report: run.stderr.toString("utf8"),
    image: read(`${base}.com`),
    tokens: read(`${base}.skn`),
    listing: read(`${base}.lst`)?.toString("utf8") ?? null,
  };
  fs.rmSync(folder, { recursive: true, force: true });
  return result;
}

// comrun NAME.src on a source in a fresh folder, with no terminal and no keys: its exit code
// and what it writes on standard error.
export function runNatively(name, source) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "playground-"));
  fs.writeFileSync(path.join(folder, name), source);
  const run = spawnSync("setsid", ["-w", nativeComrun, "--limit", "100", name], {
    cwd: folder, stdio: ["ignore", "pipe", "pipe"],
  });
  fs.rmSync(folder, { recursive: true, force: true });
  return { exitCode: run.status, errors: run.stderr.toString("utf8") };
}
