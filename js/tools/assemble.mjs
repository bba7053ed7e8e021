// Lays out the npm package zelkcrypt from its sources and the built core:
//   node assemble.mjs <js folder> <core .wasm> <web folder> <LICENSE> <version> <out folder>
// Every entry is whole in one file, so that a bundler copies nothing beside
// it: the argument rules and text functions (src/arguments.js, src/core.js)
// and the core as Base64 go into each; the Node entries also get the file
// functions and the text of their worker thread.
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";

const [jsDir, wasmPath, webDir, licensePath, version, outDir] = process.argv.slice(2);
const src = (name) => readFileSync(path.join(jsDir, "src", name), "utf8").trimEnd();
const wasm = readFileSync(wasmPath);
const rules = `${src("arguments.js")}\n\n${src("core.js")}`;
const core = `${rules}\n\nconst WASM_BASE64 = "${wasm.toString("base64")}";`;
// The worker thread's text, started with eval: the rules and the core's
// calls, the job, and the worker's own loop (the compiled core comes in its
// workerData).
const workerSource = `"use strict";\n${rules}\n\n${src("file-job.js")}\n\n${src("file-worker.js")}\n`;
const files = `${src("file-job.js")}\n\n${src("files.js")}\n\nconst WORKER_SOURCE = ${JSON.stringify(workerSource)};`;
const fill = (text, place, by) => {
  if (!text.includes(place)) throw new Error(`no ${place} place`);
  return text.replace(place, () => by);
};

// The cipher names of the declarations, from the table the core was built
// with (service/text_algorithms.h), as the package reads them at run time.
const cipherNames = (() => {
  const stub = () => 0;
  const { exports: raw } = new WebAssembly.Instance(new WebAssembly.Module(wasm), {
    env: { emscripten_notify_memory_growth: stub, zk_host_read: stub, zk_host_write: stub, zk_host_chunk: stub },
    wasi_snapshot_preview1: { proc_exit: stub },
  });
  raw._initialize();
  const cell = raw.zk_alloc(4);
  const names = [];
  for (let i = 0; i < raw.zk_algorithm_count(); i++) {
    const at = raw.zk_algorithm_name(i, cell);
    const size = new DataView(raw.memory.buffer).getUint32(cell, true);
    names.push(Buffer.from(raw.memory.buffer, at, size).toString("latin1"));
  }
  return names;
})();

rmSync(outDir, { recursive: true, force: true });
mkdirSync(path.join(outDir, "web"), { recursive: true });
const put = (name, text) => writeFileSync(path.join(outDir, name), `${text.trimEnd()}\n`);

put("zelkcrypt.mjs", fill(fill(src("zelkcrypt.mjs"), "/* @core */", core), "/* @files */", files));
put("internal.cjs", fill(fill(src("internal.cjs"), "/* @core */", core), "/* @files */", files));
put("zelkcrypt.browser.mjs", fill(src("zelkcrypt.browser.mjs"), "/* @core */", core));
put("zelkcrypt.browser.js", fill(src("zelkcrypt.browser.js"), "/* @core */", core));
put("zelkcrypt.cjs", src("zelkcrypt.cjs"));
writeFileSync(path.join(outDir, "zelkcrypt.wasm"), wasm);
// One declaration file, for importers (.d.ts, the package being a module)
// and for require (.d.cts), with the table's names.
const declarations = fill(readFileSync(path.join(jsDir, "zelkcrypt.d.ts"), "utf8"), "@CIPHER_NAMES@",
                          cipherNames.map((n) => JSON.stringify(n)).join(" | "));
for (const name of ["zelkcrypt.d.ts", "zelkcrypt.d.cts"]) put(name, declarations);
cpSync(path.join(jsDir, "README.md"), path.join(outDir, "README.md"));
cpSync(licensePath, path.join(outDir, "LICENSE"));
cpSync(path.join(webDir, "index.html"), path.join(outDir, "web", "index.html"));
const manifest = JSON.parse(readFileSync(path.join(jsDir, "package.json"), "utf8"));
manifest.version = version;
put("package.json", JSON.stringify(manifest, null, 2));
