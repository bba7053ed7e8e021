"use strict";
// encryptFile and decryptFile for Node: argument checks on the calling
// thread, the job in a worker thread (file-worker.cjs runs runFileJob), and
// its failure as Node's usual Error with code, errno, syscall and path.
const { randomBytes } = require("node:crypto");
const path = require("node:path");
const { fileURLToPath } = require("node:url");
const { Worker } = require("node:worker_threads");
const { constants: { errno: ERRNO } } = require("node:os");
const { describe, forget, optionsArgument, passphraseArgument } = require("./arguments.cjs");

const ENCRYPT = 0;
const DECRYPT = 1;
const CHUNK = 8192;
// Progress goes to the calling thread at most once per this many bytes, and
// at the end.
const REPORT_STEP = 1 << 20;

// pathArgument takes a string, a file: URL, or a Uint8Array (a Buffer) of
// UTF-8: bytes of another form would be read as other characters, another
// file. A zero byte would end the path early for the system, likewise.
function pathArgument(value, name) {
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

// passphraseBytes is the passphrase as a copy of its own, which the job's
// worker thread takes over and wipes.
function passphraseBytes(value) {
  const arg = passphraseArgument(value);
  const bytes = new Uint8Array(arg.bytes);
  forget(arg);
  return bytes;
}

// fileError is a failure as fs reports one: "CODE: reason, syscall 'path'".
function fileError(code, reason, syscall, filePath) {
  const error = new Error(`${code}: ${reason}, ${syscall} '${filePath}'`);
  error.errno = ERRNO[code] !== undefined ? -ERRNO[code] : undefined;
  error.code = code;
  error.syscall = syscall;
  error.path = filePath;
  return error;
}

// The library's own faults, with the error numbers it gives them.
const FAULTS = {
  notRegular: ["EINVAL", "not a regular file"],
  sameFile: ["EINVAL", "source and destination are the same file"],
  changedSize: ["EIO", "the file changed size while it was read"],
  inUse: ["EBUSY", "the file is in use by another program"],
  placeholderGone: ["EEXIST", "the file exists"],
};

// reasonOf is the reason in an fs error's message, without code and path.
function reasonOf(error) {
  const m = /^[A-Z0-9]+: (.*?), [a-z]+(?: '.*)?$/s.exec(error.message);
  return m ? m[1] : error.message;
}

function fault(name, syscall, filePath) {
  const [code, reason] = FAULTS[name];
  return fileError(code, reason, syscall, filePath);
}

// runFileJob is the whole job on the calling thread, with fs's synchronous
// calls: the source opened and checked, the destination prepared as a
// temporary file beside it that replaces it only when whole, every chunk
// through the core's Blowfish. |core| is the package's WebAssembly core.
function runFileJob(fs, core, direction, source, dest, passphrase, report) {
  const { O_RDONLY, O_RDWR, O_CREAT, O_EXCL, O_NONBLOCK, O_NOFOLLOW } = fs.constants;
  // Errors of fs name the path it was given; ours name the caller's.
  const named = (error, filePath) => {
    if (error && typeof error.code === "string" && error.syscall) {
      return fileError(error.code, reasonOf(error), error.syscall, filePath);
    }
    return error;
  };
  let sourceFd = -1;
  let tempFd = -1;
  let tempPath = null;
  let placeholder = null; // {path, dev, ino} of an empty file taking a new name
  let cipher = null;
  try {
    // A FIFO opened without O_NONBLOCK would wait for a writer.
    try {
      sourceFd = fs.openSync(source, O_RDONLY | O_NONBLOCK);
    } catch (e) {
      throw named(e, source);
    }
    const src = fs.fstatSync(sourceFd, { bigint: true });
    if (src.isDirectory()) throw fileError("EISDIR", "illegal operation on a directory", "open", source);
    if (!src.isFile()) throw fault("notRegular", "open", source);

    if (dest === "") throw fileError("ENOENT", "no such file or directory", "open", dest);
    // A link is followed: the file it names is replaced, the link stays.
    let finalPath = dest;
    try {
      finalPath = fs.realpathSync(dest);
    } catch {
      // A new file, or a link to one: its folder's real path.
      try {
        finalPath = path.join(fs.realpathSync(path.dirname(dest)), path.basename(dest));
      } catch (e) {
        throw named(e, dest);
      }
    }
    let existing = null;
    try {
      existing = fs.lstatSync(finalPath, { bigint: true });
    } catch (e) {
      if (e.code !== "ENOENT") throw named(e, dest);
    }
    const same = (st) => st.dev === src.dev && st.ino === src.ino;
    if (existing) {
      if (existing.isDirectory()) throw fileError("EISDIR", "illegal operation on a directory", "open", dest);
      if (same(existing)) throw fault("sameFile", "open", dest);
      if (!existing.isFile()) throw fault("notRegular", "open", dest);
      try {
        fs.accessSync(finalPath, fs.constants.W_OK);
      } catch (e) {
        throw named(e, dest);
      }
    } else {
      // The new name is taken at once, so that a second job cannot use it.
      let fd;
      try {
        fd = fs.openSync(finalPath, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0o600);
      } catch (e) {
        if (e.code === "EEXIST") throw fault("inUse", "open", dest);
        throw named(e, dest);
      }
      const st = fs.fstatSync(fd, { bigint: true });
      fs.closeSync(fd);
      placeholder = { path: finalPath, dev: st.dev, ino: st.ino };
    }

    // The temporary file: created exclusively (no planted file is used),
    // with the source's permission bits for a new file so that the umask
    // applies, then closed to others until the end.
    const createMode = existing ? 0o600 : Number(src.mode & 0o777n);
    const base = path.basename(finalPath).slice(0, 64);
    for (let attempt = 0; attempt < 100 && tempFd < 0; attempt++) {
      const suffix = randomBytes(6).toString("hex");
      tempPath = path.join(path.dirname(finalPath), `.${base}.${suffix}.tmp`);
      try {
        tempFd = fs.openSync(tempPath, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, createMode);
      } catch (e) {
        tempPath = null;
        if (e.code !== "EEXIST") throw named(e, dest);
      }
    }
    if (tempFd < 0) throw fileError("EEXIST", "file already exists", "open", dest);
    const newMode = Number(fs.fstatSync(tempFd, { bigint: true }).mode & 0o777n);
    fs.fchmodSync(tempFd, 0o600);

    cipher = core.fileNew({ bytes: passphrase }, CHUNK);
    const size = src.size;
    let done = 0n;
    let reported = 0n;
    const readFull = (want) => {
      const view = cipher.view();
      let got = 0;
      while (got < want) {
        let n;
        try {
          n = fs.readSync(sourceFd, view, got, want - got, null);
        } catch (e) {
          if (e.code === "EAGAIN") continue;
          throw named(e, source);
        }
        if (n === 0) break;
        got += n;
      }
      return got;
    };
    while (done < size) {
      const rest = size - done;
      const want = rest < BigInt(CHUNK) ? Number(rest) : CHUNK;
      const got = readFull(want);
      cipher.run(direction, got);
      const view = cipher.view();
      let written = 0;
      while (written < got) {
        try {
          written += fs.writeSync(tempFd, view, written, got - written, null);
        } catch (e) {
          throw named(e, dest);
        }
      }
      done += BigInt(got);
      if (got < want) throw fault("changedSize", "read", source);
      if (report && (done === size || done - reported >= BigInt(REPORT_STEP))) {
        reported = done;
        report(done, size);
      }
    }
    // The size promised is read; the file must end there.
    if (readFull(1) !== 0) throw fault("changedSize", "read", source);
    cipher.free();
    cipher = null;

    try {
      if (existing) {
        try {
          fs.fchownSync(tempFd, Number(existing.uid), Number(existing.gid));
        } catch {
          // Only a privileged process may give a file away.
        }
        fs.fchmodSync(tempFd, Number(existing.mode & 0o7777n));
      } else {
        fs.fchmodSync(tempFd, newMode);
      }
      fs.closeSync(tempFd);
      tempFd = -1;
    } catch (e) {
      throw named(e, dest);
    }
    // The name to be replaced must still not be the source, and a new
    // name must still be held by this job's placeholder.
    let now = null;
    try {
      now = fs.lstatSync(finalPath, { bigint: true });
    } catch {
      // gone: nothing is lost by the rename
    }
    if (now && same(now)) throw fault("sameFile", "rename", dest);
    if (placeholder && (!now || now.dev !== placeholder.dev || now.ino !== placeholder.ino)) {
      throw fault("placeholderGone", "rename", dest);
    }
    try {
      fs.renameSync(tempPath, finalPath);
    } catch (e) {
      throw named(e, dest);
    }
    tempPath = null;
    placeholder = null;
  } finally {
    if (cipher) cipher.free();
    if (sourceFd >= 0) fs.closeSync(sourceFd);
    if (tempFd >= 0) fs.closeSync(tempFd);
    if (tempPath) {
      try {
        fs.unlinkSync(tempPath);
      } catch {
        // already gone
      }
    }
    if (placeholder) {
      try {
        const now = fs.lstatSync(placeholder.path, { bigint: true });
        if (now.dev === placeholder.dev && now.ino === placeholder.ino) fs.unlinkSync(placeholder.path);
      } catch {
        // already gone
      }
    }
  }
}

// startJob runs one job in a new worker thread; the promise settles when
// the job has ended and every file is settled.
function startJob(direction, source, dest, passphrase, options) {
  return new Promise((resolve, reject) => {
    const opts = optionsArgument(options, ["onProgress"]);
    const onProgress = opts.onProgress;
    if (onProgress !== undefined && onProgress !== null && typeof onProgress !== "function") {
      throw new TypeError(`onProgress must be a function, not ${describe(onProgress)}`);
    }
    const sourcePath = pathArgument(source, "source");
    const destPath = pathArgument(dest, "dest");
    const key = passphraseBytes(passphrase);
    const worker = new Worker(path.join(__dirname, "file-worker.cjs"), {
      workerData: { direction, source: sourcePath, dest: destPath, passphrase: key, progress: !!onProgress },
      transferList: [key.buffer],
    });
    let outcome = null;
    let progressError = null;
    worker.on("message", (m) => {
      if (m.type === "progress") {
        if (progressError) return;
        try {
          onProgress(Number(m.done), Number(m.total));
        } catch (e) {
          progressError = e;
        }
      } else {
        outcome = m;
      }
    });
    worker.on("error", (e) => {
      outcome = { type: "crash", error: e };
    });
    worker.on("exit", () => {
      if (progressError) return reject(progressError);
      if (!outcome) return reject(new Error("zelkcrypt: the file job's worker ended without a result"));
      if (outcome.type === "done") return resolve();
      if (outcome.type === "crash") return reject(outcome.error);
      const e = outcome.error;
      if (e.code) return reject(fileError(e.code, e.reason, e.syscall, e.path));
      return reject(new Error(e.message));
    });
  });
}

function encryptFile(source, dest, passphrase, options = undefined) {
  return startJob(ENCRYPT, source, dest, passphrase, options);
}

function decryptFile(source, dest, passphrase, options = undefined) {
  return startJob(DECRYPT, source, dest, passphrase, options);
}

module.exports = { encryptFile, decryptFile, runFileJob, reasonOf };
