// encryptFile and decryptFile for Node: argument checks on the calling
// thread, the jobs in the package's one worker thread (file-worker.js, kept
// for the process and unref'd while no job runs), and a failure as Node's
// usual Error with code, errno, syscall and path. Inlined into the Node
// entries after the core, with the worker's text (WORKER_SOURCE).

// pathArgument takes a string, a file: URL, or a Uint8Array (a Buffer) of
// UTF-8: bytes of another form would be read as other characters, another
// file. A zero byte would end the path early for the system, likewise.
function pathArgument(value, name, fileURLToPath) {
  let p = value;
  if (p instanceof URL) {
    if (p.protocol !== "file:") throw new RangeError(`${name} must be a file: URL, not ${p.protocol}`);
    p = fileURLToPath(p);
  } else if (p instanceof Uint8Array) {
    try {
      p = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(p);
    } catch {
      throw new RangeError(`${name} must be UTF-8 when given as bytes`);
    }
  } else if (typeof p !== "string") {
    throw new TypeError(`${name} must be a string, Uint8Array or URL, not ${describe(value)}`);
  }
  if (p.includes("\0")) throw new RangeError(`${name} must not contain a zero byte`);
  return p;
}

// makeFiles is the file functions over |node| (Worker, fileURLToPath, the
// errno table, process, unlinkSync) and the compiled core |module|.
function makeFiles(node, module, workerSource) {
  const { Worker, fileURLToPath, errnos, process, unlinkSync } = node;
  let worker = null;
  let exitHandled = false;
  let serial = 0;
  const jobs = new Map(); // id -> {shared, settle(message), ...}
  const SIGNALS = ["SIGINT", "SIGTERM", "SIGHUP"];

  const errorOf = (e) => {
    const error = new Error(`${e.code}: ${e.reason}, ${e.syscall} '${e.path}'`);
    error.errno = errnos[e.code] !== undefined ? -errnos[e.code] : undefined;
    error.code = e.code;
    error.syscall = e.syscall;
    error.path = e.path;
    return error;
  };

  // removeTemporaryFiles stops every job and removes its temporary file, on
  // an exit that Node lets the process act on: nothing but the untouched
  // destination is left. Only synchronous calls serve here.
  function removeTemporaryFiles(which = jobs.values()) {
    for (const job of which) {
      Atomics.store(job.cells, STOP, 1);
      Atomics.notify(job.cells, ACK);
      const length = Atomics.load(job.cells, NAME_BYTES);
      if (length === 0) continue;
      const name = new TextDecoder().decode(new Uint8Array(job.shared, NAME_AT, length).slice());
      try {
        unlinkSync(name);
      } catch {
        // not made yet, or already gone
      }
    }
  }
  // A signal whose default ends the process: the files are removed and the
  // signal raised again with its default, unless the program handles it.
  function onSignal(signal) {
    if (process.listenerCount(signal) > 1) return;
    removeTemporaryFiles(jobs.values());
    for (const s of SIGNALS) process.removeListener(s, onSignal);
    process.kill(process.pid, signal);
  }

  function busy(running) {
    if (running) {
      worker.ref();
      for (const s of SIGNALS) if (!process.listeners(s).includes(onSignal)) process.on(s, onSignal);
    } else {
      worker.unref();
      for (const s of SIGNALS) process.removeListener(s, onSignal);
    }
  }

  function theWorker() {
    if (worker) return worker;
    if (!exitHandled) process.on("exit", () => removeTemporaryFiles(jobs.values()));
    exitHandled = true;
    const url = `data:text/javascript,${encodeURIComponent(workerSource)}`;
    const w = new Worker(new URL(url), { workerData: { module } });
    w.on("message", (m) => jobs.get(m.id)?.onMessage(m));
    const lost = (error) => {
      if (worker === w) worker = null;
      const lostJobs = [...jobs.values()];
      removeTemporaryFiles(lostJobs);
      for (const job of lostJobs) {
        job.finish(() => {
          throw error;
        });
      }
    };
    w.on("error", lost);
    w.on("exit", (code) => lost(new Error(`zelkcrypt: the file jobs' worker ended (${code})`)));
    worker = w;
    return w;
  }

  function startJob(direction, source, dest, passphrase, options) {
    return new Promise((resolve, reject) => {
      const opts = optionsArgument(options, ["onProgress", "signal", "inPlace"]);
      const { onProgress, signal } = opts;
      if (onProgress !== undefined && onProgress !== null && typeof onProgress !== "function") {
        throw new TypeError(`onProgress must be a function, not ${describe(onProgress)}`);
      }
      if (signal !== undefined && signal !== null &&
          (typeof signal !== "object" || typeof signal.aborted !== "boolean" || typeof signal.addEventListener !== "function")) {
        throw new TypeError(`signal must be an AbortSignal, not ${describe(signal)}`);
      }
      if (opts.inPlace !== undefined && typeof opts.inPlace !== "boolean") {
        throw new TypeError(`inPlace must be a boolean, not ${describe(opts.inPlace)}`);
      }
      const job = {
        direction,
        source: pathArgument(source, "source", fileURLToPath),
        dest: pathArgument(dest, "dest", fileURLToPath),
        inPlace: opts.inPlace === true,
        durable: true,
        progress: typeof onProgress === "function",
        passphrase: null,
      };
      if (signal?.aborted) throw signal.reason;
      const arg = passphraseArgument(passphrase);
      job.passphrase = new Uint8Array(arg.bytes);
      forget(arg);

      const id = ++serial;
      const shared = new SharedArrayBuffer(NAME_AT + 16384);
      const cells = new Int32Array(shared, 0, 4);
      let stopError = null;
      const stop = (error) => {
        stopError ??= error;
        Atomics.store(cells, STOP, 1);
        Atomics.notify(cells, ACK);
      };
      const onAbort = () => stop(signal.reason);
      const entry = {
        shared,
        cells,
        finish(settle) {
          if (!jobs.delete(id)) return;
          signal?.removeEventListener("abort", onAbort);
          if (jobs.size === 0 && worker) busy(false);
          try {
            settle();
            resolve();
          } catch (e) {
            reject(e);
          }
        },
        onMessage(m) {
          if (m.type === "progress") {
            if (!stopError) {
              try {
                onProgress(Number(m.done), Number(m.total));
              } catch (e) {
                stop(e);
              }
            }
            if (m.last) {
              Atomics.store(cells, ACK, 1);
              Atomics.notify(cells, ACK);
            }
            return;
          }
          entry.finish(() => {
            // A job that committed is whole: an abort that came too late to
            // stop it changes nothing. (An exception of onProgress cannot
            // come after the commit, which waits for the last report.)
            if (m.type === "done") return;
            if (stopError) throw stopError;
            if (m.error.code) throw errorOf(m.error);
            throw new Error(m.error.message);
          });
        },
      };
      signal?.addEventListener("abort", onAbort, { once: true });
      const w = theWorker();
      jobs.set(id, entry);
      busy(true);
      w.postMessage({ id, job, shared }, [job.passphrase.buffer]);
    });
  }

  return {
    encryptFile: (source, dest, passphrase, options = undefined) => startJob(ENCRYPT, source, dest, passphrase, options),
    decryptFile: (source, dest, passphrase, options = undefined) => startJob(DECRYPT, source, dest, passphrase, options),
  };
}
