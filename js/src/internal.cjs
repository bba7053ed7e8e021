"use strict";
// zelkcrypt for require() in Node, whole in one file (the build puts in the
// argument rules, the core's calls, the file functions, the worker's text
// and the core itself, as Base64), so that a bundle needs no file beside it.
const { Worker } = require("node:worker_threads");
const { fileURLToPath } = require("node:url");
const { unlinkSync } = require("node:fs");
const { constants } = require("node:os");

/* @core */

/* @files */

const wasmModule = new WebAssembly.Module(Buffer.from(WASM_BASE64, "base64"));
const core = instantiateModule(wasmModule);
const api = makeApi(core);
const files = makeFiles({ Worker, fileURLToPath, errnos: constants.errno, process, unlinkSync }, wasmModule, WORKER_SOURCE);
module.exports = { core, api, files };
