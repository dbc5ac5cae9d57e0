// The listing beside the source: the compiler's own, its lines matched by colour and by
// hovering, the machine's instruction marked at a pause.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { compileInPage, compileNatively, examplesDir, withPage } from "./browser.mjs";

const lineClasses = (page, n) =>
  page.locator(".cm-content .cm-line").nth(n - 1).getAttribute("class");
const colourOf = (classes) => /(?:^|\s)(?:cm-)?colour-(\d)/.exec(classes ?? "")?.[1] ?? null;

test("the listing beside the source is the compiler's, matched by colour and by hovering",
  async (t) => withPage(t, async (page) => {
    const source = fs.readFileSync(path.join(examplesDir, "loop.src"), "utf8");
    await page.getByLabel("examples", { exact: true }).selectOption("loop.src");
    await compileInPage(page);
    await page.getByLabel("listing", { exact: true }).click();
    const view = page.getByRole("region", { name: "listing-view", exact: true });
    assert.ok(await view.isVisible());

    // `compiler --listing`, its header and then row for row.
    const native = compileNatively("loop.src", source, ["--listing"]).listing;
    const heading = "Строки программы и их код\n";
    const header = native.slice(0, native.indexOf(heading) + heading.length);
    const expected = native.slice(header.length).trimEnd().split("\n");
    assert.equal(await view.locator(".header").textContent(), header);
    const rows = view.locator(".row");
    assert.deepEqual(await rows.allTextContents(), expected);

    // A line that made code has the colour of its rows, its own row in the listing too; one
    // that made none has no colour on either side.
    const lines = source.trimEnd().split("\n").length;
    for (let n = 1; n <= lines; ++n) {
      const own = view.locator(`.row[data-line="${n}"]:not(.line)`);
      const rowColour = (await own.count()) ? colourOf(await own.first().getAttribute("class")) : null;
      assert.equal(colourOf(await lineClasses(page, n)), rowColour, `line ${n}`);
      const heading = view.locator(`.row.line[data-line="${n}"]`);
      assert.equal(colourOf(await heading.getAttribute("class")), rowColour, `line ${n} listed`);
    }

    // The pointer on a listing row lights its source line, and on a source line its rows.
    await view.locator('.row[data-line="8"]:not(.line)').nth(2).hover();
    assert.match(await lineClasses(page, 8), /cm-hover-line/);
    assert.equal(await page.locator(".cm-hover-line").count(), 1);
    await page.locator(".cm-content .cm-line").nth(6).hover();
    assert.match(await lineClasses(page, 7), /cm-hover-line/);
    const lit = await view.locator(".row.lit").evaluateAll((all) => all.map((r) => r.dataset.line));
    assert.ok(lit.length > 1 && lit.every((line) => line === "7"), `lit rows ${lit}`);

    // At a pause the row of the instruction the machine stands at is marked: the first
    // statement's first instruction.
    await page.getByLabel("step", { exact: true }).click();
    await page.waitForSelector("body[data-run=paused]");
    const first = expected[expected.indexOf("   6  equal : sum , {0};") + 1];
    assert.equal(await view.locator(".row.current").textContent(), first);

    await page.getByLabel("listing", { exact: true }).click();
    assert.ok(await view.isHidden());
    assert.equal(await page.locator(".cm-content [class*=cm-colour-]").count(), 0);
  }));
