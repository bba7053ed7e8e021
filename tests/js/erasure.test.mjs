// What the core's memory holds after the calls: no passphrase, no key, no
// plaintext once a one-shot call has returned or a Cipher is closed. The
// suite catches the instance the package makes and reads its memory.
import assert from "node:assert/strict";
import { createCipheriv, createHash } from "node:crypto";
import { createRequire } from "node:module";
import path from "node:path";
import { test } from "node:test";

const packageDir = process.env.ZELKCRYPT_JS_PACKAGE;
const Instance = WebAssembly.Instance;
let instance = null;
WebAssembly.Instance = function caught(module, imports) {
  instance = new Instance(module, imports);
  return instance;
};
const z = createRequire(import.meta.url)(path.join(packageDir, "zelkcrypt.cjs"));
WebAssembly.Instance = Instance;

const memory = () => Buffer.from(instance.exports.memory.buffer);
const holds = (needle) => memory().includes(Buffer.from(needle));

test("no passphrase, key or plaintext outlives a call or a closed Cipher", { timeout: 60_000 }, () => {
  assert.ok(instance, "the package made no instance through WebAssembly.Instance");
  const passphrase = "erasure check passphrase 5f0c9a";
  const digest = createHash("sha256").update(passphrase).digest();
  const plain = "plaintext that must not stay 83b1e2 ".repeat(20);
  const keys = { blowfish: digest, des: digest.subarray(0, 8), des3: digest.subarray(0, 24), aes: digest };
  for (const cipher of z.CIPHERS) {
    const secret = z.encryptText(plain, passphrase, cipher);
    assert.equal(Buffer.from(z.decryptText(secret, passphrase, cipher)).toString(), plain);
    z.decryptText(secret, Buffer.from(passphrase), cipher);
    for (const [what, bytes] of [["passphrase", passphrase], ["key", keys[cipher]], ["plaintext", plain.slice(0, 40)]]) {
      assert.equal(holds(bytes), false, `${cipher}: the ${what} is still in the core's memory`);
    }
  }
  // A keyed AES cipher holds its vector, the encryption of the zero block,
  // as bytes: the search finds it while the cipher lives (it is not blind),
  // and not once it is closed, nor after the one-shot calls above.
  const ecb = createCipheriv("aes-256-ecb", digest, null).setAutoPadding(false);
  const vector = Buffer.concat([ecb.update(Buffer.alloc(16)), ecb.final()]);
  assert.equal(holds(vector), false, "a one-shot call left its vector");
  const keyed = new z.Cipher("aes", passphrase);
  keyed.encryptText(plain);
  assert.equal(holds(vector), true, "the live cipher's vector is not found: the search is blind");
  keyed.close();
  assert.equal(holds(vector), false, "the closed cipher's vector is still there");
  assert.equal(holds(passphrase), false);
});

// Last, since it leaves the core unusable: a call that ends inside the core
// (here a key size the cipher refuses: the throw aborts, since the core
// catches nothing, as memory exhausted inside the library would end) wipes
// the whole memory, a live cipher's slot with it, and every later call fails
// instead of running on a core in an unknown state.
test("a trap in the core wipes its memory and stops it", { timeout: 60_000 }, () => {
  const { core } = createRequire(import.meta.url)(path.join(packageDir, "internal.cjs"));
  const passphrase = "trap check passphrase 29d4";
  const digest = createHash("sha256").update(passphrase).digest();
  const ecb = createCipheriv("aes-256-ecb", digest, null).setAutoPadding(false);
  const vector = Buffer.concat([ecb.update(Buffer.alloc(16)), ecb.final()]);
  const live = new z.Cipher("aes", passphrase);
  assert.equal(holds(vector), true);
  assert.throws(() => core.slotKey(core.slotCount - 1, 0, { key: new Uint8Array(32), bits: 7 }),
                /the WebAssembly core stopped/);
  assert.equal(memory().every((b) => b === 0), true, "the memory is not wiped");
  assert.throws(() => z.encryptText("a", "b"), /core failed earlier and was wiped/);
  assert.throws(() => live.encryptText("a"), /core failed earlier and was wiped/);
});
