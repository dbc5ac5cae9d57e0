// Running and stepping in the page: the machine in its worker, the console, the variables.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { serve } from "../serve.mjs";
import { built, runNatively, setSource, withPage } from "./browser.mjs";

const consoleText = (page) => page.evaluate(() => {
  const buffer = window.playground.page.runner.terminal.buffer.active;
  const lines = [];
  for (let i = 0; i < buffer.length; ++i) lines.push(buffer.getLine(i).translateToString(true));
  return lines.join("\n").trimEnd();
});

const runState = (page, state) => page.waitForSelector(`body[data-run=${state}]`);

test("a program that reads keys runs in the console and answers what is typed", async (t) =>
  withPage(t, async (page) => {
    await page.getByLabel("examples", { exact: true }).selectOption("readnum.src");
    await page.getByLabel("run", { exact: true }).click();
    await runState(page, "waiting");
    await page.getByLabel("console", { exact: true }).click();
    await page.keyboard.type("21");
    await page.keyboard.press("Enter");
    await runState(page, "ended");
    assert.equal(await consoleText(page), "Type a number and press Enter: 21\nTwice that is 00042");
    assert.match(await page.locator("#status").textContent(), /завершилась, код 0/);
  }));

const loop = [
  "var",
  "s : word;",
  "i : word;",
  "endvar",
  "begin",
  "equal : s , {0};",
  "for i = {1} to {3} do",
  "equal : s , {s + i};",
  "endfor;",
  "writeln({s});",
  "end",
].join("\n") + "\n";

const variable = async (page, name) =>
  (await page.locator(`#variables tr[data-name=${name}] td`).nth(2).textContent());
const currentLine = (page) => page.locator(".cm-current-line").textContent();

test("stepping through a loop shows each statement's line and the variables", async (t) =>
  withPage(t, async (page) => {
    await setSource(page, loop);
    await page.getByLabel("step", { exact: true }).click();
    await runState(page, "paused");
    assert.equal(await currentLine(page), "equal : s , {0};");
    const seen = [];
    for (let n = 0; n < 8; ++n) {
      await page.getByLabel("step", { exact: true }).click();
      await runState(page, "paused");
      seen.push(`${await currentLine(page)} s=${await variable(page, "s")}`);
    }
    assert.deepEqual(seen, [
      "for i = {1} to {3} do s=0",
      "equal : s , {s + i}; s=0",
      "endfor; s=1",
      "equal : s , {s + i}; s=1",
      "endfor; s=3",
      "equal : s , {s + i}; s=3",
      "endfor; s=6",
      "writeln({s}); s=6",
    ]);
    assert.equal(await variable(page, "i"), "4"); // the loop leaves its variable past the bound
    // One instruction moves the instruction pointer and leaves the line.
    const before = await page.locator("#variables .registers").textContent();
    await page.getByLabel("step-instruction", { exact: true }).click();
    await runState(page, "paused");
    assert.notEqual(await page.locator("#variables .registers").textContent(), before);
    assert.equal(await currentLine(page), "writeln({s});");
    await page.getByLabel("continue", { exact: true }).click();
    await runState(page, "ended");
    assert.equal(await consoleText(page), "00006");
  }));

// The last variable an array: its elements reach to the end of the variable area.
test("the variables show each one in its declared type, an array with every element",
  async (t) => withPage(t, async (page) => {
    await setSource(page, "var\nc : char;\nn : integer;\nb : byte;\nt : array [3] of word;\n" +
      "endvar\nbegin\nequal : c , {'y'};\nequal : n , {0 - 5};\nequal : b , {200};\n" +
      "equal : t[{2}] , {7};\nend\n");
    await page.getByLabel("run", { exact: true }).click();
    await runState(page, "ended");
    const rows = await page.getByRole("region", { name: "variables", exact: true })
      .locator("tr").evaluateAll((all) => all.map((row) =>
        [...row.cells].map((cell) => cell.textContent)));
    assert.deepEqual(rows, [
      ["c", "char", "'y'"],
      ["n", "integer", "-5"],
      ["b", "byte", "200"],
      ["t", "array [3] of word", "[0, 7, 0]"],
    ]);
  }));

test("a breakpoint on a line number stops the run there", async (t) =>
  withPage(t, async (page) => {
    await setSource(page, loop);
    await page.locator(".cm-lineNumbers .cm-gutterElement", { hasText: /^8$/ }).click();
    await page.getByLabel("run", { exact: true }).click();
    await runState(page, "paused");
    assert.equal(await currentLine(page), "equal : s , {s + i};");
    assert.equal(await variable(page, "i"), "1");
    await page.getByLabel("continue", { exact: true }).click();
    await runState(page, "paused");
    assert.equal(await variable(page, "i"), "2");
    assert.equal(await variable(page, "s"), "1");
  }));

test("a run-time fault is shown at its source line, in comrun's words", async (t) =>
  withPage(t, async (page) => {
    const source =
      "var\na : word;\nb : word;\nendvar\nbegin\nequal : a , {0};\nequal : b , {1000 / a};\nend\n";
    await page.getByLabel("name", { exact: true }).fill("prog");
    await setSource(page, source);
    await page.getByLabel("run", { exact: true }).click();
    await runState(page, "ended");
    const native = runNatively("prog.src", source);
    const told = native.errors.trimEnd().split("\n").at(-1);
    // as docs/PLAYGROUND.md shows it
    assert.equal(told, "prog.src:7: деление на ноль: equal : b , {1000 / a};");
    const status = await page.locator("#status").textContent();
    assert.match(status, /^(.*) \(\d+ команд\)$/);
    assert.equal(status.replace(/ \(\d+ команд\)$/, ""), told);
    assert.equal(await page.locator(".cm-error-line").textContent(), "equal : b , {1000 / a};");
    assert.match(await consoleText(page), /Divide overflow/);
  }));

test("a program that never ends stops at the stop button or at the instruction limit",
  async (t) => withPage(t, async (page) => {
    const forever = "var\ni : word;\nendvar\nbegin\nfor i = {1} to {2} do\nequal : i , {1};\n" +
      "endfor;\nend\n";
    await setSource(page, forever);
    // a limit far beyond what the machine runs in the test's time, so that only the button stops it
    await page.getByLabel("limit", { exact: true }).fill("1000000000000");
    await page.getByLabel("run", { exact: true }).click();
    await runState(page, "running");
    await page.waitForTimeout(300);
    await page.getByLabel("stop", { exact: true }).click();
    await runState(page, "ended");
    assert.match(await page.locator("#status").textContent(), /остановлена, строка [5-7]/);

    await page.getByLabel("limit", { exact: true }).fill("1000");
    await page.getByLabel("run", { exact: true }).click();
    await runState(page, "ended");
    assert.match(await page.locator("#status").textContent(),
      /достигнут предел команд, строка [5-7] \(1000 команд\)/);
  }));

test("the stop button ends a program that waits for a key, and one paused at a statement",
  async (t) => withPage(t, async (page) => {
    await setSource(page, "var\nc : char;\nendvar\nbegin\nread(c);\nwriteln({c});\nend\n");
    await page.getByLabel("run", { exact: true }).click();
    await runState(page, "waiting");
    await page.getByLabel("stop", { exact: true }).click();
    await runState(page, "ended");
    assert.match(await page.locator("#status").textContent(), /остановлена, строка 5/);

    await page.getByLabel("step", { exact: true }).click();
    await runState(page, "paused");
    await page.getByLabel("stop", { exact: true }).click();
    await runState(page, "ended");
    assert.match(await page.locator("#status").textContent(), /остановлена, строка 5/);
    assert.ok(await page.getByLabel("stop", { exact: true }).isDisabled());
    assert.ok(await page.getByLabel("run", { exact: true }).isEnabled());
  }));

test("a typed Cyrillic letter is one key, echoed as the terminal shows code page 866",
  async (t) => withPage(t, async (page) => {
    await setSource(page, "var\nc : char;\nendvar\nbegin\nread(c);\nwriteln({c});\nend\n");
    await page.getByLabel("run", { exact: true }).click();
    await runState(page, "waiting");
    await page.getByLabel("console", { exact: true }).click();
    await page.keyboard.type("д");
    await runState(page, "ended");
    assert.equal(await consoleText(page), "д\nд"); // the echo, the line end of read, the letter
    assert.equal(await variable(page, "c"), "'д'");
  }));

test("control bytes a program writes show as the DOS screen draws them, never as commands",
  async (t) => withPage(t, async (page) => {
    await setSource(page, 'var\na : word;\nendvar\nbegin\nwriteln("\x1b[2J\x1b]0;title\x07\x01");\nend\n');
    await page.getByLabel("run", { exact: true }).click();
    await runState(page, "ended");
    assert.equal(await consoleText(page), "←[2J←]0;title☺");
    assert.notEqual(await page.title(), "title");
  }));

// As on a web host: the built folder put at some path of a site, every address in it relative.
test("the page works from a folder deep in a site", async (t) => {
  const site = fs.mkdtempSync(path.join(os.tmpdir(), "playground-site-"));
  fs.mkdirSync(path.join(site, "school"));
  fs.symlinkSync(path.resolve(built), path.join(site, "school", "sandbox"));
  const server = await serve(site);
  try {
    await withPage(t, async (page) => {
      await page.getByLabel("examples", { exact: true }).selectOption("hello.src");
      await page.getByLabel("run", { exact: true }).click();
      await runState(page, "ended");
      assert.equal(await consoleText(page), "Hello, world!");
    }, { address: `http://127.0.0.1:${server.address().port}/school/sandbox/` });
  } finally {
    server.close();
    fs.rmSync(site, { recursive: true, force: true });
  }
});
