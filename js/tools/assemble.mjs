// Lays out the npm package zelkcrypt from its sources and the built core:
//   node assemble.mjs <js folder> <core .wasm> <web folder> <LICENSE> <version> <out folder>
// The shared argument rules and text functions (src/arguments.js,
// src/core.js) go into every entry that cannot load them from another file:
// the ES module (browsers load no CommonJS), the browser script (which also
// carries the core, for file:// pages) and the CommonJS core; the file
// functions take the rules from arguments.cjs.
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";

const [jsDir, wasmPath, webDir, licensePath, version, outDir] = process.argv.slice(2);
const src = (name) => readFileSync(path.join(jsDir, "src", name), "utf8");
const core = `${src("arguments.js").trimEnd()}\n\n${src("core.js").trimEnd()}`;
const withCore = (text) => {
  if (!text.includes("/* @core */")) throw new Error("no /* @core */ place");
  return text.replace("/* @core */", () => core);
};
const wasm = readFileSync(wasmPath);

// The cipher names of the declarations, from the table the core was built
// with (library/text_algorithms.h), as the package reads them at run time.
const cipherNames = (() => {
  const stub = () => 0;
  const { exports: core } = new WebAssembly.Instance(new WebAssembly.Module(wasm), {
    env: { emscripten_notify_memory_growth: stub },
    wasi_snapshot_preview1: { environ_sizes_get: stub, environ_get: stub, proc_exit: stub },
  });
  core._initialize();
  const cell = core.zk_alloc(4);
  const names = [];
  for (let i = 0; i < core.zk_algorithm_count(); i++) {
    const at = core.zk_algorithm_name(i, cell);
    const size = new DataView(core.memory.buffer).getUint32(cell, true);
    names.push(Buffer.from(core.memory.buffer, at, size).toString("latin1"));
  }
  return names;
})();

rmSync(outDir, { recursive: true, force: true });
mkdirSync(path.join(outDir, "web"), { recursive: true });
const put = (name, text) => writeFileSync(path.join(outDir, name), text);

put("zelkcrypt.mjs", withCore(src("zelkcrypt.mjs")));
put("internal.cjs", withCore(src("internal.cjs")));
put("zelkcrypt.browser.js",
    withCore(src("zelkcrypt.browser.js")).replace("@WASM_BASE64@", () => wasm.toString("base64")));
put("arguments.cjs", `"use strict";\n${src("arguments.js")}
module.exports = { describe, bytesArgument, passphraseArgument, forget, optionsArgument };\n`);
for (const name of ["zelkcrypt.cjs", "files.cjs", "file-worker.cjs"]) put(name, src(name));
put("zelkcrypt.wasm", wasm);
// One declaration file, for importers (.d.ts, the package being a module)
// and for require (.d.cts).
const declarations = readFileSync(path.join(jsDir, "zelkcrypt.d.ts"), "utf8");
if (!declarations.includes("@CIPHER_NAMES@")) throw new Error("no @CIPHER_NAMES@ place in zelkcrypt.d.ts");
const typed = declarations.replace("@CIPHER_NAMES@", cipherNames.map((n) => JSON.stringify(n)).join(" | "));
for (const name of ["zelkcrypt.d.ts", "zelkcrypt.d.cts"]) put(name, typed);
cpSync(path.join(jsDir, "README.md"), path.join(outDir, "README.md"));
cpSync(licensePath, path.join(outDir, "LICENSE"));
cpSync(path.join(webDir, "index.html"), path.join(outDir, "web", "index.html"));
const manifest = JSON.parse(readFileSync(path.join(jsDir, "package.json"), "utf8"));
manifest.version = version;
put("package.json", JSON.stringify(manifest, null, 2) + "\n");
