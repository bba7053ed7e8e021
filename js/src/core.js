// The package's text functions over the WebAssembly core, shared word for
// word by the ES modules, the CommonJS module and the browser script (the
// build puts each entry's own loading around it).

const ENCRYPT = 0;
const DECRYPT = 1;
// How the core's chunk loop ended, by its number (ChunkLoopEnd).
const FILE_END = Object.freeze(["complete", "sourceFailed", "sinkFailed", "watchEnded"]);

// cipherArgument is the algorithm index of a cipher name: the names and
// their order are the library's table of text algorithms, read from the
// core (makeCore), so no list is spelt here.
function cipherArgument(value, table) {
  if (typeof value !== "string") {
    throw new TypeError(`cipher must be a string, not ${describe(value)}`);
  }
  const index = table.names.indexOf(value);
  if (index < 0) {
    throw new RangeError(
      `cipher must be one of ${table.names.map((c) => JSON.stringify(c)).join(", ")}, not ${JSON.stringify(value)}`,
    );
  }
  return index;
}

// The longest plaintext a call takes, and the longest Base64 text, its
// encryption: the core's memory (at most 2 GiB) holds a call's text, its
// ciphertext and the Base64 form at once, and the Base64 text of a longer one
// would hardly fit in a JavaScript string.
const MAX_TEXT = 256 * 1024 * 1024;
const MAX_BASE64 = 4 * Math.ceil(MAX_TEXT / 3);

function textArgument(value, direction) {
  const most = direction === DECRYPT ? MAX_BASE64 : MAX_TEXT;
  const refuse = (length) =>
    new RangeError(`text is too long: at most ${most} bytes in one call, not ${length}`);
  if ((typeof value === "string" || value instanceof Uint8Array) && value.length > most) {
    throw refuse(value.length);
  }
  const arg = bytesArgument(value, "text");
  if (arg.bytes.length > most) {
    forget(arg);
    throw refuse(arg.bytes.length);
  }
  return arg;
}

// ivArgument is the vector value of the vector functions, or null.
function ivArgument(options, algorithm, table) {
  const iv = options.iv;
  if (iv === undefined || iv === null) return null;
  if (typeof iv !== "number") throw new TypeError(`iv must be a number, not ${describe(iv)}`);
  if (!Number.isInteger(iv) || iv < 0 || iv > 0xffffffff) {
    throw new RangeError(`iv must be an integer in 0..4294967295, not ${iv}`);
  }
  if (!table.takesIv[algorithm]) {
    const takers = table.names.filter((_, i) => table.takesIv[i]).map((c) => JSON.stringify(c));
    throw new RangeError(`iv is taken by cipher ${takers.join(", ")} only`);
  }
  return iv;
}

// makeCore wraps the instantiated WebAssembly core. Every buffer handed to it
// is given back through zk_free, which wipes it first.
function makeCore(instance, host) {
  const raw = instance.exports;
  raw._initialize();
  const heap = () => new Uint8Array(raw.memory.buffer);
  // A call that ends in a trap (memory exhausted inside the library) leaves
  // its stack and objects unwiped and the core's state unknown: the whole
  // memory is wiped at once, and the core takes no further call.
  // Giving back what a failed call held is then nothing to do.
  let failed = null;
  const cleanup = new Set(["zk_free", "zk_slot_wipe", "zk_file_free"]);
  const guard = (name, fn) => (...args) => {
    if (failed && cleanup.has(name)) return undefined;
    if (failed) throw new Error("zelkcrypt: the WebAssembly core failed earlier and was wiped", { cause: failed });
    try {
      return fn(...args);
    } catch (e) {
      failed = e;
      heap().fill(0);
      throw e;
    }
  };
  const w = {};
  for (const [name, value] of Object.entries(raw)) w[name] = typeof value === "function" ? guard(name, value) : value;
  const outOfMemory = () => new RangeError("zelkcrypt: the WebAssembly core is out of memory");
  const UNKNOWN = 0xffffffff; // the size cell of a call that refused its algorithm, direction or slot

  // The library's table of text algorithms, as the core was built with it.
  const latin1 = new TextDecoder("latin1");
  const table = (() => {
    const cell = w.zk_alloc(4);
    try {
      const names = [];
      const takesIv = [];
      for (let i = 0, n = w.zk_algorithm_count(); i < n; i++) {
        const at = w.zk_algorithm_name(i, cell);
        const size = new DataView(raw.memory.buffer).getUint32(cell, true);
        names.push(latin1.decode(heap().subarray(at, at + size)));
        takesIv.push(w.zk_algorithm_takes_iv(i) !== 0);
      }
      return Object.freeze({ names: Object.freeze(names), takesIv: Object.freeze(takesIv) });
    } finally {
      w.zk_free(cell, 4);
    }
  })();

  function put(bytes) {
    const at = w.zk_alloc(bytes.length);
    if (at === 0) throw outOfMemory();
    heap().set(bytes, at);
    return at;
  }

  // run calls |fn| with the size cell and takes its result buffer out.
  function run(fn) {
    const cell = w.zk_alloc(4);
    if (cell === 0) throw outOfMemory();
    try {
      new DataView(raw.memory.buffer).setUint32(cell, 0, true);
      const at = fn(cell);
      const size = new DataView(raw.memory.buffer).getUint32(cell, true);
      if (at === 0 && size === UNKNOWN) throw new RangeError("zelkcrypt: the core has no such algorithm, direction or cipher slot");
      if (at === 0) throw outOfMemory();
      const result = heap().slice(at, at + size);
      w.zk_free(at, size);
      return result;
    } finally {
      w.zk_free(cell, 4);
    }
  }

  // withBytes puts |args| into the core's memory for the length of |fn|.
  function withBytes(args, fn) {
    const places = [];
    try {
      for (const a of args) places.push(put(a.bytes));
      return fn(...places);
    } finally {
      places.forEach((at, i) => w.zk_free(at, args[i].bytes.length));
    }
  }

  return {
    table,
    // memoryBytes is the size of the core's memory, which only grows.
    memoryBytes: () => raw.memory.buffer.byteLength,
    text(algorithm, direction, text, passphrase, iv) {
      return withBytes([text, passphrase], (t, p) =>
        run((cell) =>
          w.zk_text(algorithm, direction, t, text.bytes.length, p, passphrase.bytes.length,
                    iv === null ? 0 : 1, iv === null ? 0 : iv | 0, cell),
        ),
      );
    },
    // The keyed ciphers: a cipher's key is made once (keyOf) and kept by
    // JavaScript; the core holds keyed ciphers only in its fixed pool of
    // slots (slot), and keys a slot again when it was given to another.
    keyOf(algorithm, passphrase) {
      const key = new Uint8Array(32);
      const bits = withBytes([passphrase, { bytes: key }], (p, k) => {
        const made = w.zk_cipher_key(algorithm, p, passphrase.bytes.length, k);
        key.set(heap().subarray(k, k + 32));
        return made;
      });
      if (bits === 0) throw new RangeError("zelkcrypt: the core has no such algorithm");
      return { key, bits };
    },
    slotCount: w.zk_slot_count(),
    slotKey(slot, algorithm, keyed) {
      const done = withBytes([{ bytes: keyed.key }], (k) => w.zk_slot_key(slot, algorithm, k, keyed.bits));
      if (done === 0) throw new RangeError("zelkcrypt: the core has no such algorithm or cipher slot");
    },
    slotRun(slot, direction, text, iv) {
      return withBytes([text], (t) =>
        run((cell) => w.zk_slot_run(slot, direction, t, text.bytes.length, iv === null ? 0 : 1,
                                    iv === null ? 0 : iv | 0, cell)),
      );
    },
    slotWipe(slot) {
      w.zk_slot_wipe(slot);
    },
    // The file functions' Blowfish, keyed, and the library's chunk loop on
    // it: run(direction, size, io) calls io.read(view) (bytes read, or -1
    // after a failure), io.write(view) (false after a failure) and
    // io.chunk(want, got, done) (false to end), each of which must not
    // throw, and returns how the loop ended (FILE_END).
    fileNew(passphrase) {
      const handle = withBytes([passphrase], (p) => w.zk_file_new(p, passphrase.bytes.length));
      if (handle === 0) throw outOfMemory();
      const view = (at, length) => new Uint8Array(raw.memory.buffer, at, length);
      return {
        run(direction, size, io) {
          host.io = {
            read: (at, length) => {
              const got = io.read(view(at, length));
              return got < 0 ? 0xffffffff : got;
            },
            write: (at, length) => (io.write(view(at, length)) ? 1 : 0),
            chunk: (want, got, done) => (io.chunk(want, got, done) ? 1 : 0),
          };
          try {
            const end = FILE_END[w.zk_file_run(handle, direction, size)];
            if (end === undefined) throw new RangeError(`direction must be 0 or 1, not ${direction}`);
            return end;
          } finally {
            host.io = null;
          }
        },
        free() {
          w.zk_file_free(handle);
        },
      };
    },
  };
}

// wasmImports are what the core asks of its host: memory growth, of which
// nothing needs telling; the file job's reads, writes and chunk reports,
// which go to the job the core runs (|host|.io); and proc_exit, which the C
// library links for exit and abort and calls only when the core aborts (a
// C++ throw, which nothing in the core catches): the call ends in an
// exception, and the guard of makeCore wipes the memory. The core reads no
// environment.
function wasmImports(host) {
  return {
    env: {
      emscripten_notify_memory_growth() {},
      zk_host_read: (at, length) => host.io.read(at, length),
      zk_host_write: (at, length) => host.io.write(at, length),
      zk_host_chunk: (want, got, done) => host.io.chunk(want, got, done),
    },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error(`zelkcrypt: the WebAssembly core stopped (${code})`);
      },
    },
  };
}

// instantiateModule makes the core from a compiled module, at once (Node
// compiles and instantiates a module of any size synchronously).
function instantiateModule(module) {
  const host = { io: null };
  return makeCore(new WebAssembly.Instance(module, wasmImports(host)), host);
}

async function instantiate(bytes) {
  const host = { io: null };
  return makeCore((await WebAssembly.instantiate(bytes, wasmImports(host))).instance, host);
}

// makeApi is the public face: one-shot text calls and the keyed Cipher.
function makeApi(core) {
  const decoder = new TextDecoder("latin1");
  const base64Text = (bytes) => decoder.decode(bytes);
  const table = core.table;

  // The pool's slots: which cipher (by its number) each holds, and when it
  // was last used, so that a cipher that needs a slot takes the one used
  // longest ago. A collected cipher's key is wiped and its slot emptied;
  // until then an idle cipher's slot is simply taken by the next.
  const owners = new Array(core.slotCount).fill(0);
  const used = new Array(core.slotCount).fill(0);
  let clock = 0;
  let serial = 0;
  const release = (held) => {
    held.key.fill(0);
    if (owners[held.slot] === held.id) {
      owners[held.slot] = 0;
      core.slotWipe(held.slot);
    }
  };
  const disposal = typeof FinalizationRegistry === "function" ? new FinalizationRegistry(release) : null;

  function oneShot(direction, text, passphrase, cipher, options) {
    const algorithm = cipherArgument(cipher, table);
    const iv = ivArgument(optionsArgument(options, ["iv"]), algorithm, table);
    const t = textArgument(text, direction);
    try {
      const p = passphraseArgument(passphrase);
      try {
        return core.text(algorithm, direction, t, p, iv);
      } finally {
        forget(p);
      }
    } finally {
      forget(t);
    }
  }

  function encryptText(text, passphrase, cipher = "aes", options = undefined) {
    const result = oneShot(ENCRYPT, text, passphrase, cipher, options);
    return base64Text(result);
  }

  function decryptText(text, passphrase, cipher = "aes", options = undefined) {
    return oneShot(DECRYPT, text, passphrase, cipher, options);
  }

  class Cipher {
    // #held is what the registry wipes once the cipher is collected: the
    // key (in JavaScript's memory, not the core's), its number, its slot.
    #held;
    #algorithm;
    #iv;
    #name;

    constructor(cipher, passphrase, options = undefined) {
      const algorithm = cipherArgument(cipher, table);
      const iv = ivArgument(optionsArgument(options, ["iv"]), algorithm, table);
      const p = passphraseArgument(passphrase);
      let keyed;
      try {
        keyed = core.keyOf(algorithm, p);
      } finally {
        forget(p);
      }
      this.#held = { id: ++serial, slot: 0, key: keyed.key, bits: keyed.bits };
      this.#algorithm = algorithm;
      this.#iv = iv;
      this.#name = cipher;
      disposal?.register(this, this.#held, this);
      this.#slot();
    }

    // #slot is the slot keyed for this cipher: its own if no other took it.
    #slot() {
      const held = this.#held;
      if (owners[held.slot] !== held.id) {
        let slot = owners.indexOf(0);
        if (slot < 0) slot = used.indexOf(Math.min(...used));
        owners[slot] = 0;
        core.slotKey(slot, this.#algorithm, held);
        owners[slot] = held.id;
        held.slot = slot;
      }
      used[held.slot] = ++clock;
      return held.slot;
    }

    #run(direction, text) {
      if (this.#held === null) throw new Error("operation on a closed Cipher");
      const t = textArgument(text, direction);
      try {
        return core.slotRun(this.#slot(), direction, t, this.#iv);
      } finally {
        forget(t);
      }
    }

    encryptText(text) {
      return base64Text(this.#run(ENCRYPT, text));
    }

    decryptText(text) {
      return this.#run(DECRYPT, text);
    }

    // close wipes the key; closing again does nothing.
    close() {
      if (this.#held === null) return;
      disposal?.unregister(this);
      release(this.#held);
      this.#held = null;
    }

    get closed() {
      return this.#held === null;
    }

    get name() {
      return this.#name;
    }

    get [Symbol.toStringTag]() {
      return "Cipher";
    }
  }
  if (typeof Symbol.dispose === "symbol") {
    Cipher.prototype[Symbol.dispose] = function dispose() {
      this.close();
    };
  }

  return { CIPHERS: table.names, encryptText, decryptText, Cipher };
}
