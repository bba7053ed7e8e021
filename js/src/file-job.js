// The file job, as the package's worker thread runs it with fs's synchronous
// calls: the source opened and checked, the destination written to a
// temporary file beside it that takes the name only when whole and flushed,
// every chunk through the core's Blowfish. Shared word for word by the Node
// entries, which start the worker from this text (the build inlines it).

// Progress goes to the calling thread at most once per this many bytes, and
// at the end.
const REPORT_STEP = 1 << 20;
// The job's shared cells (Int32Array over a SharedArrayBuffer): STOP is set
// by the calling thread to end the job before its commit; ACK when the
// calling thread has taken the last progress report; NAME_BYTES the length
// of the temporary file's path, whose UTF-8 bytes follow from NAME_AT, so
// that the calling thread can remove it on exit without asking the worker.
const STOP = 0;
const ACK = 1;
const NAME_BYTES = 2;
const NAME_AT = 16;
// A temporary file is named .<name>.zelkcrypt-<12 hex digits>.tmp.
const TEMP_MARK = "zelkcrypt-";

// fileError is a failure as fs reports one: "CODE: reason, syscall 'path'".
function fileError(code, reason, syscall, filePath) {
  const error = new Error(`${code}: ${reason}, ${syscall} '${filePath}'`);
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
  taken: ["EEXIST", "file already exists (another program created it during the job)"],
  dangling: ["ENOENT", "not writing through a dangling symbolic link"],
  isDirectory: ["EISDIR", "illegal operation on a directory"],
  stopped: ["ECANCELED", "stopped before the end"],
};

function fault(name, syscall, filePath) {
  const [code, reason] = FAULTS[name];
  return fileError(code, reason, syscall, filePath);
}

// reasonOf is the reason in an fs error's message, without code and path.
function reasonOf(error) {
  const m = /^[A-Z0-9]+: (.*?), [a-z]+(?: '.*)?$/s.exec(error.message);
  return m ? m[1] : error.message;
}

// named is an fs error naming |filePath|, the caller's path, in place of the
// one fs was given.
function named(error, filePath) {
  if (error && typeof error.code === "string" && error.syscall) {
    return fileError(error.code, reasonOf(error), error.syscall, filePath);
  }
  return error;
}

// Where the folder takes no new file: the errors of creating the temporary
// file that mean so.
const NO_NEW_FILE = new Set(["EACCES", "EPERM", "EROFS"]);
// The errors of a hard link that mean the file system has none.
const NO_LINKS = new Set(["EPERM", "ENOTSUP", "EOPNOTSUPP", "ENOSYS", "EMLINK", "EXDEV"]);

// runFileJob runs one job. |shared| holds the job's cells; |report| is null
// or takes (done, total) as BigInts and, for the last report, waits until
// the calling thread has taken it.
function runFileJob(fs, path, randomBytes, core, job, shared, report) {
  const { direction, source, dest, passphrase, inPlace } = job;
  const { O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_EXCL, O_NONBLOCK, O_NOFOLLOW } = fs.constants;
  const cells = new Int32Array(shared, 0, 4);
  const stopped = () => Atomics.load(cells, STOP) !== 0;
  const tolerant = (fn) => {
    try {
      fn();
    } catch {
      // nothing to keep
    }
  };
  const setTempName = (name) => {
    const bytes = new TextEncoder().encode(name ?? "");
    if (bytes.length > shared.byteLength - NAME_AT) throw fileError("ENAMETOOLONG", "name too long", "open", dest);
    new Uint8Array(shared, NAME_AT, bytes.length).set(bytes);
    Atomics.store(cells, NAME_BYTES, bytes.length);
  };
  let sourceFd = -1;
  let outFd = -1;
  let tempPath = null;
  let cipher = null;
  try {
    // A FIFO opened without O_NONBLOCK would wait for a writer.
    try {
      sourceFd = fs.openSync(source, O_RDONLY | O_NONBLOCK);
    } catch (e) {
      throw named(e, source);
    }
    const src = fs.fstatSync(sourceFd, { bigint: true });
    if (src.isDirectory()) throw fault("isDirectory", "open", source);
    if (!src.isFile()) throw fault("notRegular", "open", source);

    if (dest === "") throw fileError("ENOENT", "no such file or directory", "open", dest);
    // A name ending in a slash can only be a folder's, which takes no file's
    // bytes.
    if (dest.endsWith("/")) {
      let st = null;
      try {
        st = fs.statSync(dest);
      } catch {
        // missing: a folder's name all the same
      }
      if (!st || st.isDirectory()) throw fault("isDirectory", "open", dest);
      throw fileError("ENOTDIR", "not a directory", "open", dest);
    }
    const { finalPath, existing } = followLinks(fs, path, dest);
    if (existing?.isDirectory()) throw fault("isDirectory", "open", dest);
    const same = (st) => st.dev === src.dev && st.ino === src.ino;
    if (existing) {
      if (same(existing)) throw fault("sameFile", "open", dest);
      if (!existing.isFile()) throw fault("notRegular", "open", dest);
      try {
        fs.accessSync(finalPath, fs.constants.W_OK);
      } catch (e) {
        throw named(e, dest);
      }
    }

    // The temporary file: created exclusively (no planted file is used),
    // its name published before it exists, with the source's permission
    // bits for a new file so that the umask applies, then closed to others
    // until the end. Nothing takes the final name before the commit.
    const createMode = existing ? 0o600 : Number(src.mode & 0o777n);
    const base = path.basename(finalPath).slice(0, 64);
    const folder = path.dirname(finalPath);
    // The folder may take a new file but let no other file take this one's
    // place: in a sticky folder (/tmp), only the owners of the file or of the
    // folder may replace the file. Refused as a folder that takes no new file
    // is, before anything is written.
    const refusedInPlace = (code, reason) => {
      if (!inPlace) {
        throw fileError(code, `${reason}; the destination would be written in place, part-written if ` +
                        "interrupted (option inPlace)", "open", dest);
      }
      return true;
    };
    let writeInPlace = existing !== null && mayNotReplace(fs, folder, existing) &&
      refusedInPlace("EPERM", "the folder lets no other file take the destination's place (sticky, and " +
                     "neither the folder nor the file is yours)");
    for (let attempt = 0; attempt < 100 && outFd < 0 && !writeInPlace; attempt++) {
      const candidate = folder + path.sep + `.${base}.${TEMP_MARK}${randomBytes(6).toString("hex")}.tmp`;
      setTempName(candidate);
      try {
        outFd = fs.openSync(candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, createMode);
        tempPath = candidate;
      } catch (e) {
        setTempName(null);
        if (e.code === "EEXIST") continue;
        if (!existing || !NO_NEW_FILE.has(e.code)) throw named(e, dest);
        // The folder takes no new file, but the destination may be written:
        // only on the caller's word, since an interruption leaves it
        // part-written.
        writeInPlace = refusedInPlace(e.code, `the folder takes no new file (${reasonOf(e)})`);
      }
    }
    if (writeInPlace) {
      try {
        outFd = fs.openSync(finalPath, O_WRONLY | O_NOFOLLOW);
      } catch (e) {
        throw named(e, dest);
      }
    }
    if (outFd < 0) throw fileError("EEXIST", "file already exists", "open", dest);
    if (stopped()) throw fault("stopped", "write", dest);
    const newMode = tempPath ? Number(fs.fstatSync(outFd, { bigint: true }).mode & 0o777n) : 0;
    if (tempPath) modeOf(fs, outFd, 0o600);

    // The chunks, their sizes and the chaining across them are the core's
    // chunk loop; this side reads, writes, reports and checks the size.
    cipher = core.fileNew({ bytes: passphrase });
    const size = src.size;
    let reported = 0n;
    let failure = null;
    const readFull = (view) => {
      let got = 0;
      while (got < view.length) {
        let n;
        try {
          n = fs.readSync(sourceFd, view, got, view.length - got, null);
        } catch (e) {
          if (e.code === "EAGAIN") continue;
          throw named(e, source);
        }
        if (n === 0) break;
        got += n;
      }
      return got;
    };
    // The size promised is read; the file must end there.
    const endsThere = () => {
      const one = new Uint8Array(1);
      const more = readFull(one);
      one.fill(0);
      if (more !== 0) throw fault("changedSize", "read", source);
    };
    const lastReport = () => report?.(size, size, true);
    // Every callback of the loop keeps its failure and answers with a
    // status, so that the loop ends through its own way out.
    const kept = (fn, failed) => (...args) => {
      try {
        return fn(...args);
      } catch (e) {
        failure = e;
        return failed;
      }
    };
    const io = {
      read: kept(readFull, -1),
      write: kept((view) => {
        for (let written = 0; written < view.length;) {
          try {
            written += fs.writeSync(outFd, view, written, view.length - written, null);
          } catch (e) {
            throw named(e, dest);
          }
        }
        return true;
      }, false),
      chunk: kept((want, got, done) => {
        if (got < want) throw fault("changedSize", "read", source);
        if (stopped()) throw fault("stopped", "write", dest);
        const at = BigInt(done);
        if (at === size) {
          endsThere();
          lastReport();
        } else if (report && at - reported >= BigInt(REPORT_STEP)) {
          reported = at;
          report(at, size, false);
        }
        return true;
      }, false),
    };
    if (size === 0n) {
      endsThere();
      lastReport();
    } else {
      const end = cipher.run(direction, Number(size), io);
      if (failure) throw failure;
      if (end !== "complete") throw fault("changedSize", "read", source);
    }
    cipher.free();
    cipher = null;
    if (stopped()) throw fault("stopped", "write", dest);

    try {
      if (writeInPlace) {
        fs.ftruncateSync(outFd, Number(size));
      } else if (existing) {
        tolerant(() => fs.fchownSync(outFd, Number(existing.uid), Number(existing.gid)));
        modeOf(fs, outFd, Number(existing.mode & 0o7777n));
      } else {
        modeOf(fs, outFd, newMode);
      }
      // Durable: the data is on disk before the name points at it.
      if (job.durable) fs.fdatasyncSync(outFd);
      fs.closeSync(outFd);
      outFd = -1;
    } catch (e) {
      throw named(e, dest);
    }
    if (stopped()) throw fault("stopped", "rename", dest);
    if (tempPath) commit(fs, finalPath, tempPath, existing, same, dest, named);
    tempPath = null;
    setTempName(null);
    if (job.durable) syncFolder(fs, folder, dest);
  } finally {
    if (cipher) cipher.free();
    if (sourceFd >= 0) fs.closeSync(sourceFd);
    if (outFd >= 0) fs.closeSync(outFd);
    if (tempPath) tolerant(() => fs.unlinkSync(tempPath));
    setTempName(null);
  }
}

// followLinks is the file that |dest| names, as an absolute path whose
// folders the system resolves when it is used (so that its own rules on
// links apply to them), with the symbolic links in its last part followed:
// the file a link names is replaced and the link stays, as writing through
// the link would do. |existing| is that file's lstat, null for a new name.
// A link to nothing is refused, as cp refuses it: writing through it would
// create a file where the link points, in any folder. So is a link that a
// sticky folder anyone may write (/tmp) holds for someone other than the
// caller or the folder's owner, as the kernel refuses to follow it there
// (protected_symlinks): no one can plant a link that makes another user's
// job write where the planter chooses.
function followLinks(fs, path, dest) {
  // Absolute, without resolving anything: a later chdir changes nothing, and
  // ".." after a link keeps the system's meaning.
  let at = path.isAbsolute(dest) ? dest : process.cwd() + path.sep + dest;
  const me = process.geteuid?.();
  for (let links = 0; links <= 40; links++) {
    let st;
    try {
      st = fs.lstatSync(at, { bigint: true });
    } catch (e) {
      if (e.code !== "ENOENT") throw named(e, dest);
      if (links > 0) throw fault("dangling", "open", dest);
      return { finalPath: at, existing: null };
    }
    if (!st.isSymbolicLink()) return { finalPath: at, existing: st };
    if (me !== undefined && st.uid !== BigInt(me)) {
      let folder = null;
      try {
        folder = fs.statSync(path.dirname(at), { bigint: true });
      } catch {
        // the folder's own error comes with the next step
      }
      const sharedSticky = folder && (folder.mode & 0o1000n) !== 0n && (folder.mode & 0o002n) !== 0n;
      if (sharedSticky && st.uid !== folder.uid) {
        throw fileError("EACCES", "permission denied", "open", dest);
      }
    }
    let target;
    try {
      target = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(fs.readlinkSync(at, { encoding: "buffer" }));
    } catch (e) {
      // A target in other bytes than UTF-8 would be read as another name.
      throw e.code ? named(e, dest) : fileError("EILSEQ", "the link's target is not UTF-8", "readlink", dest);
    }
    at = path.isAbsolute(target) ? target : path.dirname(at) + path.sep + target;
  }
  throw fileError("ELOOP", "too many symbolic links encountered", "open", dest);
}

// mayNotReplace tells a sticky folder where the caller, owning neither the
// folder nor the file |existing|, may not replace the file (root may).
function mayNotReplace(fs, folder, existing) {
  const me = process.geteuid?.();
  if (me === undefined || me === 0 || existing.uid === BigInt(me)) return false;
  let st;
  try {
    st = fs.statSync(folder, { bigint: true });
  } catch {
    return false; // the folder's own error comes with the next step
  }
  return (st.mode & 0o1000n) !== 0n && st.uid !== BigInt(me);
}

// modeOf sets a file's mode; a file system without modes refusing it is no
// failure: fusefat says ENOSYS, the kernel's vfat EPERM for a mode its masks
// cannot show (the file is the job's own, so EPERM means nothing else), as
// the library takes them.
function modeOf(fs, fd, mode) {
  try {
    fs.fchmodSync(fd, mode);
  } catch (e) {
    if (!["ENOSYS", "ENOTSUP", "EOPNOTSUPP", "EINVAL", "EPERM"].includes(e.code)) throw e;
  }
}

// commit gives the whole temporary file the final name. An existing file is
// replaced by a rename, once it is checked that the name is still not the
// source's. A new name is taken by a hard link, which fails if another
// program took the name meanwhile; where the file system has no hard links,
// by an exclusive create of the name and a rename over that empty file.
function commit(fs, finalPath, tempPath, existing, same, dest, named) {
  if (existing) {
    let now = null;
    try {
      now = fs.lstatSync(finalPath, { bigint: true });
    } catch {
      // gone: nothing is lost by the rename
    }
    if (now && same(now)) throw fault("sameFile", "rename", dest);
    try {
      fs.renameSync(tempPath, finalPath);
    } catch (e) {
      throw named(e, dest);
    }
    return;
  }
  try {
    fs.linkSync(tempPath, finalPath);
    fs.unlinkSync(tempPath);
    return;
  } catch (e) {
    if (e.code === "EEXIST") throw fault("taken", "link", dest);
    if (!NO_LINKS.has(e.code) || e.syscall !== "link") throw named(e, dest);
  }
  try {
    fs.closeSync(fs.openSync(finalPath, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL, 0o600));
  } catch (e) {
    if (e.code === "EEXIST") throw fault("taken", "open", dest);
    throw named(e, dest);
  }
  try {
    fs.renameSync(tempPath, finalPath);
  } catch (e) {
    try {
      fs.unlinkSync(finalPath);
    } catch {
      // already gone
    }
    throw named(e, dest);
  }
}

// syncFolder flushes a folder, so that the new name is on disk too. A folder
// that may be searched but not read cannot be opened to be flushed: its entry
// then reaches the disk with the file system's next flush, and the job, done,
// is no failure. A file system that cannot flush a folder says so (EINVAL,
// ENOSYS, ...), which is no failure either; another failure names |dest|.
function syncFolder(fs, folder, dest) {
  let fd = -1;
  try {
    fd = fs.openSync(folder, fs.constants.O_RDONLY | fs.constants.O_DIRECTORY);
  } catch {
    return;
  }
  try {
    fs.fsyncSync(fd);
  } catch (e) {
    if (!["EINVAL", "EBADF", "ENOSYS", "ENOTSUP", "EOPNOTSUPP"].includes(e.code)) throw named(e, dest);
  } finally {
    if (fd >= 0) fs.closeSync(fd);
  }
}
