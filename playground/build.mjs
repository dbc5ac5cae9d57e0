// Puts the page together in one folder that any static file server can serve:
//   node build.mjs WASM_DIR OUT_DIR
// WASM_DIR holds the WebAssembly modules made by the CMake build under emcmake.
import * as esbuild from "esbuild";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const [wasmDir, outDir] = process.argv.slice(2).map((p) => path.resolve(p));
fs.rmSync(outDir, { recursive: true, force: true });
fs.mkdirSync(outDir, { recursive: true });

await esbuild.build({
  entryPoints: { app: path.join(here, "src/main.js"), worker: path.join(here, "src/worker.js") },
  bundle: true,
  format: "esm",
  minify: true,
  sourcemap: true,
  target: "es2022",
  outdir: outDir,
  logLevel: "warning",
});
await esbuild.build({
  entryPoints: { app: path.join(here, "src/style.css") },
  bundle: true,
  minify: true,
  outdir: outDir,
  logLevel: "warning",
});

fs.copyFileSync(path.join(here, "src/index.html"), path.join(outDir, "index.html"));
for (const file of ["playground.mjs", "playground.wasm"]) {
  fs.copyFileSync(path.join(wasmDir, file), path.join(outDir, file));
}

// The example programs of the repository, for the page's menu.
const examplesDir = path.join(here, "../examples");
const examples = {};
for (const file of fs.readdirSync(examplesDir).sort()) {
  if (file.endsWith(".src")) examples[file] = fs.readFileSync(path.join(examplesDir, file), "utf8");
}
fs.writeFileSync(path.join(outDir, "examples.json"), JSON.stringify(examples));
