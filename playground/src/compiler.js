// The compiler's WebAssembly, called in the page: a source text in, the run's results out.
const encoder = new TextEncoder();
const decoder = new TextDecoder();

export async function loadCompiler(baseUrl) {
  const { default: load } = await import(new URL("playground.mjs", baseUrl).href);
  const wasm = await load({ locateFile: (file) => new URL(file, baseUrl).href });

  function copyIn(bytes) {
    const at = wasm._malloc(bytes.length + 1);
    wasm.HEAPU8.set(bytes, at);
    wasm.HEAPU8[at + bytes.length] = 0;
    return at;
  }
  const bytesAt = (at, length) => wasm.HEAPU8.slice(at, at + length);

  // name: the source's file name (NAME.src); text: the editor's text.
  return function compile(name, text) {
    const nameAt = copyIn(encoder.encode(name));
    const source = encoder.encode(text);
    const sourceAt = copyIn(source);
    const started = performance.now();
    const exitCode = wasm._compileSource(nameAt, sourceAt, source.length);
    const milliseconds = performance.now() - started;
    wasm._free(nameAt);
    wasm._free(sourceAt);
    const failed = exitCode !== 0;
    return {
      exitCode,
      milliseconds,
      line: failed ? wasm._errorLine() : 0,
      column: failed ? wasm._errorColumn() : 0,
      report: decoder.decode(bytesAt(wasm._reportText(), wasm._reportLength())),
      image: bytesAt(wasm._imageBytes(), wasm._imageLength()),
      tokens: bytesAt(wasm._tokenBytes(), wasm._tokenLength()),
      // The rows of the listing, of this compile while no other has followed.
      listing: () => JSON.parse(wasm.UTF8ToString(wasm._listingJson())),
    };
  };
}
