// zelkcrypt as an ES module, for Node and for browsers: the WebAssembly core
// is read from zelkcrypt.wasm beside this file (by fs in Node, by fetch in a
// browser) before the module's exports are ready.

/* @core */

const inNode = typeof process === "object" && typeof process.versions?.node === "string";
const wasmUrl = new URL("./zelkcrypt.wasm", import.meta.url);

async function wasmBytes() {
  if (inNode) {
    const { readFile } = await import("node:fs/promises");
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`zelkcrypt: cannot load ${wasmUrl}: ${response.status}`);
  return response.arrayBuffer();
}

const api = makeApi(await instantiate(await wasmBytes()));
let files = null;
if (inNode) {
  const { createRequire } = await import("node:module");
  files = createRequire(import.meta.url)("./files.cjs");
}

function needsNode() {
  return Promise.reject(new Error("zelkcrypt: encryptFile and decryptFile need Node"));
}

export const { encryptText, decryptText, Cipher } = api;
export const CIPHERS = api.CIPHERS;
export const encryptFile = files ? files.encryptFile : needsNode;
export const decryptFile = files ? files.decryptFile : needsNode;
