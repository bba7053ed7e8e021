"use strict";
// The core for CommonJS callers in Node (zelkcrypt.cjs and the file jobs'
// worker threads), loaded at once from the .wasm beside this file.
const fs = require("node:fs");
const path = require("node:path");

/* @core */

const core = instantiateSync(fs.readFileSync(path.join(__dirname, "zelkcrypt.wasm")));
module.exports = { core, api: makeApi(core) };
