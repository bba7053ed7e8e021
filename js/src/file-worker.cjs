"use strict";
// The worker thread of one file job: the package's core, runFileJob, and the
// outcome posted back to the calling thread.
const fs = require("node:fs");
const { parentPort, workerData } = require("node:worker_threads");
const { runFileJob } = require("./files.cjs");
const { core } = require("./internal.cjs");

const { direction, source, dest, passphrase, progress } = workerData;
try {
  const report = progress ? (done, total) => parentPort.postMessage({ type: "progress", done, total }) : null;
  runFileJob(fs, core, direction, source, dest, passphrase, report);
  parentPort.postMessage({ type: "done" });
} catch (e) {
  const m = e && typeof e.code === "string" ? /^[A-Z0-9]+: (.*?), [a-z]+ '/s.exec(e.message) : null;
  parentPort.postMessage({
    type: "failed",
    error: { code: e?.code, reason: m ? m[1] : e?.message, syscall: e?.syscall, path: e?.path, message: String(e?.message ?? e) },
  });
} finally {
  passphrase.fill(0);
}
