// The argument rules that the text functions and the file functions share:
// byte arguments, the passphrase, the options object. Inlined into every
// entry and into the file jobs' worker.

const encoder = new TextEncoder();

function describe(value) {
  if (value === null) return "null";
  if (typeof value === "object") return value.constructor?.name ?? "object";
  return typeof value;
}

// bytesArgument is the bytes of a string (UTF-8) or of a Uint8Array. A string
// with a lone surrogate has no UTF-8 form: encoding would put U+FFFD in its
// place in silence, and another text would be encrypted.
function bytesArgument(value, name) {
  if (typeof value === "string") {
    if (/\p{Surrogate}/u.test(value)) {
      throw new RangeError(`${name} must not hold a lone surrogate (it has no UTF-8 form)`);
    }
    return { bytes: encoder.encode(value), copy: true };
  }
  if (value instanceof Uint8Array) return { bytes: value, copy: false };
  throw new TypeError(`${name} must be a string or a Uint8Array, not ${describe(value)}`);
}

// passphraseArgument also refuses a zero byte: the C functions end a
// passphrase there, so the key would be another than the caller meant.
function passphraseArgument(value) {
  const arg = bytesArgument(value, "passphrase");
  if (arg.bytes.includes(0)) {
    forget(arg);
    throw new RangeError("passphrase must not contain a zero byte");
  }
  return arg;
}

// forget wipes the copy a string argument was encoded into.
function forget(arg) {
  if (arg.copy) arg.bytes.fill(0);
}

// optionsArgument checks the options object against the names it may hold,
// so that a misspelt option fails instead of being ignored.
function optionsArgument(value, names) {
  if (value === undefined || value === null) return {};
  if (typeof value !== "object" || Array.isArray(value)) {
    throw new TypeError(`options must be an object, not ${describe(value)}`);
  }
  for (const key of Object.keys(value)) {
    if (!names.includes(key)) {
      throw new TypeError(`options has no option ${JSON.stringify(key)} (it takes ${names.join(", ")})`);
    }
  }
  return value;
}
