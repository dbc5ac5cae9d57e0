// The listing beside the source.
import assert from "node:assert/strict";
import { test } from "node:test";
import { compileInPage, setSource, withPage } from "./browser.mjs";

const program = "var\nj : word;\nendvar\nbegin\nequal : j , {5};\nwriteln({j});\nend\n";

test("the listing shows each line's instructions, matched to the source by colour and hover",
  async (t) => withPage(t, async (page) => {
    await setSource(page, program);
    await compileInPage(page);
    await page.getByLabel("listing", { exact: true }).click();
    const view = page.locator("#listing-view");
    await view.waitFor();
    const rowsOf = (line) => view.locator(`.row[data-line="${line}"]`).allTextContents();
    const line5 = await rowsOf(5);
    assert.match(line5[0], /^ {3}5 {2}equal : j , \{5\};$/);
    assert.ok(line5.slice(1).some((row) => /mov .*; j$/.test(row)), line5.join("\n"));
    // Every row of code names its address and bytes.
    for (const row of line5.slice(1)) assert.match(row, /^ {6}[0-9A-F]{4} {2}[0-9A-F]{2}( [0-9A-F]{2})* +\S/);

    const colour = await view.locator('.row.code[data-line="5"]').first().getAttribute("class");
    const lineColour = colour.match(/colour-\d/)[0];
    assert.equal(await page.locator(`.cm-line.cm-${lineColour}`, { hasText: "equal : j" }).count(), 1);

    await view.locator('.row.code[data-line="6"]').first().hover();
    assert.equal(await page.locator(".cm-hover-line").textContent(), "writeln({j});");
    await page.locator(".cm-line", { hasText: "equal : j" }).hover();
    assert.ok(await view.locator('.row.lit[data-line="5"]').count() > 1);
  }));
