"use strict";
// The worker thread of one file job: the package's core, runFileJob, and the
// outcome posted back to the calling thread.
const fs = require("node:fs");
const { parentPort, workerData } = require("node:worker_threads");
const { reasonOf, runFileJob } = require("./files.cjs");
const { core } = require("./internal.cjs");

const { direction, source, dest, passphrase, progress } = workerData;
try {
  const report = progress ? (done, total) => parentPort.postMessage({ type: "progress", done, total }) : null;
  runFileJob(fs, core, direction, source, dest, passphrase, report);
  parentPort.postMessage({ type: "done" });
} catch (e) {
  // Only plain values cross to the calling thread, which makes the Error.
  const fsError = e instanceof Error && typeof e.code === "string";
  parentPort.postMessage({
    type: "failed",
    error: fsError
      ? { code: e.code, reason: reasonOf(e), syscall: e.syscall, path: e.path }
      : { message: String(e?.message ?? e) },
  });
} finally {
  passphrase.fill(0);
}
