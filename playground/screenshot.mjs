// The README's picture of the playground: node playground/screenshot.mjs PAGE_DIR OUT.png
// The table example, compiled, its listing open, paused on the loop's body.
import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";
import { serve } from "./serve.mjs";

const [pageDir = "build/playground", out = "docs/playground.png"] = process.argv.slice(2);
const server = await serve(pageDir);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? execFileSync("which", ["chromium"], { encoding: "utf8" }).trim(),
  args: ["--disable-gpu", "--disable-background-networking", "--no-first-run"],
});
const page = await browser.newPage({ viewport: { width: 1440, height: 760 } });
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForSelector("body[data-ready=true]");
await page.getByLabel("examples", { exact: true }).selectOption("loop.src");
await page.getByLabel("compile", { exact: true }).click();
await page.getByLabel("listing", { exact: true }).click();
await page.locator(".cm-lineNumbers .cm-gutterElement", { hasText: /^8$/ }).click();
await page.getByLabel("run", { exact: true }).click();
await page.waitForSelector("body[data-run=paused]");
await page.getByLabel("continue", { exact: true }).click();
await page.waitForSelector("body[data-run=paused]");
await page.mouse.move(0, 0);
await page.screenshot({ path: out });
await browser.close();
server.close();
