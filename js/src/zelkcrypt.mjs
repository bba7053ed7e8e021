// zelkcrypt as an ES module for Node, whole in one file (the build puts in
// the argument rules, the core's calls, the file functions, the worker's
// text and the core itself, as Base64): a bundle needs no file beside it,
// and the module has no top-level await.
import { Buffer } from "node:buffer";
import { unlinkSync } from "node:fs";
import { constants } from "node:os";
import process from "node:process";
import { fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";

/* @core */

/* @files */

const wasmModule = new WebAssembly.Module(Buffer.from(WASM_BASE64, "base64"));
const api = makeApi(instantiateModule(wasmModule));
const files = makeFiles({ Worker, fileURLToPath, errnos: constants.errno, process, unlinkSync }, wasmModule, WORKER_SOURCE);

export const { CIPHERS, encryptText, decryptText, Cipher } = api;
export const { encryptFile, decryptFile } = files;
