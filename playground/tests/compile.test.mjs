// The editor and the compile in the page, held against the native compiler.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import {
  compileInPage, compileNatively, examplesDir, openPlayground, setSource, withPage,
} from "./browser.mjs";

const examples = fs.readdirSync(examplesDir).filter((f) => f.endsWith(".src")).sort();

async function download(page, label) {
  const [file] = await Promise.all([
    page.waitForEvent("download"),
    page.locator("#downloads a", { hasText: label }).click(),
  ]);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(await file.path()) };
}

// A page for each: Chromium holds back a page's downloads after its first few.
test("every example from the menu compiles to the native compiler's image and token file",
  async (t) => {
    for (const example of examples) {
      await t.test(example, (st) => withPage(st, async (page) => {
        await page.getByLabel("examples", { exact: true }).selectOption(example);
        await compileInPage(page);
        const native = compileNatively(example, fs.readFileSync(path.join(examplesDir, example)));
        assert.equal(native.exitCode, 0);
        assert.equal(await page.getByLabel("report", { exact: true }).textContent(), native.report);
        const base = example.slice(0, -4);
        const image = await download(page, `${base}.com`);
        assert.equal(image.name, `${base}.com`);
        assert.deepEqual(image.bytes, native.image, "the image");
        const tokens = await download(page, `${base}.skn`);
        assert.deepEqual(tokens.bytes, native.tokens, "the token file");
        assert.match(await page.locator("#status").textContent(),
          new RegExp(`образ ${native.image.length} байт`));
      }));
    }
  });

// The source's Russian letters go into the image as their code page 866 bytes, as the
// native compiler reads a UTF-8 source, and come back on the console as written.
test("a program with Russian text compiles as the native compiler does and shows it",
  async (t) => withPage(t, async (page) => {
    const source = "var\nc : char;\nn : word;\nendvar\nbegin\nequal : c , {'ж'};\n" +
      "equal : n , {1 / 2}; деление без остатка\nwriteln(\"Привет, мир\");\nwrite({c});\nend\n";
    await page.getByLabel("name", { exact: true }).fill("ru");
    await setSource(page, source);
    await compileInPage(page);
    const native = compileNatively("ru.src", source);
    assert.equal(native.exitCode, 0);
    assert.equal(await page.getByLabel("report", { exact: true }).textContent(), native.report);
    assert.deepEqual((await download(page, "ru.com")).bytes, native.image);
    await page.getByLabel("run", { exact: true }).click();
    await page.waitForSelector("body[data-run=ended]");
    const shown = await page.evaluate(() => {
      const buffer = window.playground.page.runner.terminal.buffer.active;
      return [0, 1].map((i) => buffer.getLine(i).translateToString(true));
    });
    assert.deepEqual(shown, ["Привет, мир", "ж"]);
  }));

test("a program that compiles with warnings has the native command line's report and image",
  async (t) => withPage(t, async (page) => {
    const source = "var\na : word;\nb : word;\nendvar\nbegin\nequal : a , {1}; equal : b , {2};\nend\n";
    await page.getByLabel("name", { exact: true }).fill("warned");
    await setSource(page, source);
    await compileInPage(page);
    const native = compileNatively("warned.src", source);
    assert.equal(native.exitCode, 0);
    assert.match(native.report, /warned\.src:6:18: предупреждение/);
    assert.equal(await page.getByLabel("report", { exact: true }).textContent(), native.report);
    assert.deepEqual((await download(page, "warned.com")).bytes, native.image);
  }));

// Faulty programs: one per way a compile ends, from pass 1, pass 2 and the file layer, with
// the place the editor marks (line, column, the marked character), if any.
const faulty = [
  ["pass 1: a character the language lacks", "bad.src", "var\nA : word;\nendvar\nbegin\nend\n",
   [2, 1, "A"]],
  ["pass 2: an expression cut short", "sum.src",
   "var\na : word;\nendvar\nbegin\nequal : a , {1 +};\nend\n", [5, 17, "}"]],
  ["pass 2: a Cyrillic string and a missing end", "ru.src",
   "var\nendvar\nbegin\nwriteln(\"Привет\");\n", null],
  ["the file layer: the token file would be the source", "x.skn.src", "var\n", null],
];

test("a faulty program's report is the native command line's, word for word", async (t) =>
  withPage(t, async (page) => {
    for (const [what, name, source, place] of faulty) {
      await page.getByLabel("name", { exact: true }).fill(name.slice(0, -4));
      await setSource(page, source);
      await compileInPage(page);
      const native = compileNatively(name, source);
      assert.notEqual(native.exitCode, 0, what);
      assert.equal(await page.getByLabel("report", { exact: true }).textContent(), native.report, what);
      assert.match(await page.locator("#status").textContent(),
        new RegExp(`код ${native.exitCode}\\)`), what);
      assert.equal(await page.locator("#downloads a").count(), 0, what);
      if (place) {
        const [line, column, character] = place;
        assert.match(native.report, new RegExp(`^${name}:${line}:${column}: ошибка`), what);
        const lines = source.split("\n");
        assert.equal(await page.locator(".cm-error-line").textContent(), lines[line - 1], what);
        assert.equal(await page.locator(".cm-error-place").textContent(), character, what);
      }
    }
  }));

test("the editor highlights each kind of word", async (t) => withPage(t, async (page) => {
  await setSource(page, "var\nc : char;\nendvar\nbegin\nequal : c , {';'}; the ; after a quote\n" +
    'writeln("a;b"); a comment; still\nwriteln({12});\nend\n');
  const texts = async (cls) => page.locator(`.cm-content .${cls}`).allTextContents();
  assert.ok((await texts("hl-keyword")).includes("equal"));
  assert.ok((await texts("hl-name")).includes("c"));
  assert.deepEqual(await texts("hl-number"), ["12"]);
  assert.deepEqual(await texts("hl-string"), ['"a;b"']);
  assert.deepEqual(await texts("hl-char"), ["';'"]);
  assert.deepEqual(await texts("hl-comment"), [" the ; after a quote", " a comment; still"]);
}));

test("a program typed key by key is the text the compiler gets, and it runs", async (t) =>
  withPage(t, async (page) => {
    const source = "var\nn : word;\nendvar\nbegin\nequal : n , {2 * 21}; the answer\n" +
      'write("n=");\nwriteln({n});\nend\n';
    await setSource(page, "");
    await page.getByLabel("name", { exact: true }).fill("typed");
    await page.getByLabel("source", { exact: true }).click();
    await page.keyboard.type(source);
    assert.equal(await page.evaluate(() => window.playground.editor.text()), source);
    await page.getByLabel("source", { exact: true }).press("Control+Enter");
    await page.waitForFunction(() => document.getElementById("status").textContent !== "");
    const native = compileNatively("typed.src", source);
    assert.equal(native.exitCode, 0);
    assert.deepEqual((await download(page, "typed.com")).bytes, native.image);
    await page.getByLabel("run", { exact: true }).click();
    await page.waitForSelector("body[data-run=ended]");
    assert.equal(await page.evaluate(() => window.playground.page.runner.terminal.buffer.active
      .getLine(0).translateToString(true)), "n=00042");
  }));

// The names a browser test and a screen reader find the page's parts by, with their roles.
test("the controls and regions have their names", async (t) => withPage(t, async (page) => {
  const parts = [
    ["textbox", "source"], ["button", "compile"], ["button", "run"], ["button", "stop"],
    ["button", "listing"], ["button", "step"], ["button", "step-instruction"],
    ["button", "continue"], ["region", "report"], ["region", "console"],
    ["region", "variables"],
  ];
  for (const [role, name] of parts) {
    assert.equal(await page.getByRole(role, { name, exact: true }).count(), 1, `${role} ${name}`);
  }
}));

test("the source stays in the page's storage and travels in the link", async (t) =>
  withPage(t, async (page) => {
    const source = "var\nn : word;\nendvar\nbegin\nwriteln(\"сохранено\");\nend\n";
    await page.getByLabel("name", { exact: true }).fill("kept");
    await setSource(page, source);
    await compileInPage(page);
    await page.reload();
    await page.waitForSelector("body[data-ready=true]");
    assert.equal(await page.evaluate(() => window.playground.editor.text()), source);
    const link = page.url();
    assert.match(link, /#name=kept&src=/);

    const other = await page.context().browser().newPage();
    await openPlayground(other, new URL(link).hash);
    assert.equal(await other.evaluate(() => window.playground.editor.text()), source);
    assert.equal(await other.getByLabel("name", { exact: true }).inputValue(), "kept");
    await other.close();
  }));

// A browser that blocks site data throws at the first touch of the storage.
test("the page works where the browser refuses it storage", async (t) =>
  withPage(t, async (page) => {
    await setSource(page, "var\nn : word;\nendvar\nbegin\nwriteln(\"без хранилища\");\nend\n");
    await compileInPage(page);
    assert.match(await page.locator("#status").textContent(), /^Готово/);
    assert.match(page.url(), /#name=.*&src=/);
  }, {
    init: () => Object.defineProperty(window, "localStorage", {
      get() { throw new DOMException("refused", "SecurityError"); },
    }),
  }));
