// The package's worker thread for file jobs: one for the process, started
// from this text as an ES module (a data: URL, which Node reads as a module
// whatever options the program was started with; the build puts the core
// and file-job.js before it) with
// the compiled core in its workerData. It runs the jobs it is sent one after
// the other and posts each one's progress and outcome.
import { parentPort, workerData } from "node:worker_threads";
import * as workerFs from "node:fs";
import * as workerPath from "node:path";
import { randomBytes as workerRandomBytes } from "node:crypto";

const workerCore = instantiateModule(workerData.module);

parentPort.on("message", ({ id, job, shared }) => {
  const cells = new Int32Array(shared, 0, 4);
  // The last report waits until the calling thread took it, so that an
  // exception from the callback stops the job before its commit.
  const report = job.progress
    ? (done, total, last) => {
        parentPort.postMessage({ id, type: "progress", done, total, last });
        while (last && Atomics.load(cells, ACK) === 0 && Atomics.load(cells, STOP) === 0) {
          Atomics.wait(cells, ACK, 0, 1000);
        }
      }
    : null;
  try {
    runFileJob(workerFs, workerPath, workerRandomBytes, workerCore, job, shared, report);
    parentPort.postMessage({ id, type: "done" });
  } catch (e) {
    // Only plain values cross to the calling thread, which makes the Error.
    const fsError = e instanceof Error && typeof e.code === "string";
    parentPort.postMessage({
      id,
      type: "failed",
      error: fsError
        ? { code: e.code, reason: reasonOf(e), syscall: e.syscall, path: e.path }
        : { message: String(e?.message ?? e) },
    });
  } finally {
    job.passphrase.fill(0);
  }
});
