// The package's text functions over the WebAssembly core, shared word for
// word by the ES module, the CommonJS module and the browser script (the
// build puts each entry's own loading around it).

const CIPHERS = Object.freeze(["blowfish", "des", "des3", "aes"]);
const ENCRYPT = 0;
const DECRYPT = 1;

function cipherArgument(value) {
  if (typeof value !== "string") {
    throw new TypeError(`cipher must be a string, not ${describe(value)}`);
  }
  const index = CIPHERS.indexOf(value);
  if (index < 0) {
    throw new RangeError(
      `cipher must be one of ${CIPHERS.map((c) => JSON.stringify(c)).join(", ")}, not ${JSON.stringify(value)}`,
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

// ivArgument is the vector value of the Blowfish vector functions, or null.
function ivArgument(options, algorithm) {
  const iv = options.iv;
  if (iv === undefined || iv === null) return null;
  if (typeof iv !== "number") throw new TypeError(`iv must be a number, not ${describe(iv)}`);
  if (!Number.isInteger(iv) || iv < 0 || iv > 0xffffffff) {
    throw new RangeError(`iv must be an integer in 0..4294967295, not ${iv}`);
  }
  if (algorithm !== 0) throw new RangeError('iv is taken by cipher "blowfish" only');
  return iv;
}

// makeCore wraps the instantiated WebAssembly core. Every buffer handed to it
// is given back through zk_free, which wipes it first.
function makeCore(instance) {
  const raw = instance.exports;
  raw._initialize();
  const heap = () => new Uint8Array(raw.memory.buffer);
  // A call that ends in a trap (memory exhausted inside the library) leaves
  // its stack and objects unwiped and the core's state unknown: the whole
  // memory is wiped at once, and the core takes no further call.
  // Giving back what a failed call held is then nothing to do.
  let failed = null;
  const cleanup = new Set(["zk_free", "zk_cipher_free", "zk_file_free"]);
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
      const at = fn(cell);
      if (at === 0) throw outOfMemory();
      const size = new DataView(raw.memory.buffer).getUint32(cell, true);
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
    text(algorithm, direction, text, passphrase, iv) {
      return withBytes([text, passphrase], (t, p) =>
        run((cell) =>
          w.zk_text(algorithm, direction, t, text.bytes.length, p, passphrase.bytes.length,
                    iv === null ? 0 : 1, iv === null ? 0 : iv | 0, cell),
        ),
      );
    },
    cipherNew(algorithm, passphrase, iv) {
      const handle = withBytes([passphrase], (p) =>
        w.zk_cipher_new(algorithm, p, passphrase.bytes.length, iv === null ? 0 : 1,
                        iv === null ? 0 : iv | 0),
      );
      if (handle === 0) throw outOfMemory();
      return handle;
    },
    cipherRun(handle, direction, text) {
      return withBytes([text], (t) =>
        run((cell) => w.zk_cipher_run(handle, direction, t, text.bytes.length, cell)),
      );
    },
    cipherFree(handle) {
      w.zk_cipher_free(handle);
    },
    // The file functions' Blowfish: a keyed cipher and a chunk buffer.
    fileNew(passphrase, chunk) {
      const handle = withBytes([passphrase], (p) => w.zk_file_new(p, passphrase.bytes.length));
      if (handle === 0) throw outOfMemory();
      const at = w.zk_alloc(chunk);
      if (at === 0) {
        w.zk_file_free(handle);
        throw outOfMemory();
      }
      return {
        // view is the chunk buffer; memory does not grow while a job runs.
        view: () => new Uint8Array(raw.memory.buffer, at, chunk),
        run: (direction, size) => w.zk_file_run(handle, direction, at, size),
        free() {
          w.zk_free(at, chunk);
          w.zk_file_free(handle);
        },
      };
    },
  };
}

// wasmImports are what the core asks of its host: nothing it may use in
// earnest (it reads no environment and never exits).
function wasmImports(instanceRef) {
  return {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      environ_sizes_get(count, size) {
        const view = new DataView(instanceRef.instance.exports.memory.buffer);
        view.setUint32(count, 0, true);
        view.setUint32(size, 0, true);
        return 0;
      },
      environ_get() {
        return 0;
      },
      proc_exit(code) {
        throw new Error(`zelkcrypt: the WebAssembly core stopped (${code})`);
      },
    },
  };
}

function instantiateSync(bytes) {
  const ref = {};
  ref.instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), wasmImports(ref));
  return makeCore(ref.instance);
}

async function instantiate(bytes) {
  const ref = {};
  ref.instance = (await WebAssembly.instantiate(bytes, wasmImports(ref))).instance;
  return makeCore(ref.instance);
}

// makeApi is the public face: one-shot text calls and the keyed Cipher.
function makeApi(core) {
  const decoder = new TextDecoder("latin1");
  const base64Text = (bytes) => decoder.decode(bytes);
  const disposal = typeof FinalizationRegistry === "function"
    ? new FinalizationRegistry((handle) => core.cipherFree(handle))
    : null;

  function oneShot(direction, text, passphrase, cipher, options) {
    const algorithm = cipherArgument(cipher);
    const iv = ivArgument(optionsArgument(options, ["iv"]), algorithm);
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
    #handle;
    #name;

    constructor(cipher, passphrase, options = undefined) {
      const algorithm = cipherArgument(cipher);
      const iv = ivArgument(optionsArgument(options, ["iv"]), algorithm);
      const p = passphraseArgument(passphrase);
      try {
        this.#handle = core.cipherNew(algorithm, p, iv);
      } finally {
        forget(p);
      }
      this.#name = cipher;
      disposal?.register(this, this.#handle, this);
    }

    #run(direction, text) {
      if (this.#handle === 0) throw new Error("operation on a closed Cipher");
      const t = textArgument(text, direction);
      try {
        return core.cipherRun(this.#handle, direction, t);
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
      if (this.#handle === 0) return;
      disposal?.unregister(this);
      core.cipherFree(this.#handle);
      this.#handle = 0;
    }

    get closed() {
      return this.#handle === 0;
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

  return { CIPHERS, encryptText, decryptText, Cipher };
}
