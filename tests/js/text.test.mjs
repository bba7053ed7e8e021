// The text functions and the keyed cipher, through the ES module and through
// require: the vector files of the C exports, zero bytes, the vector rules,
// the argument checks.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { describe, test } from "node:test";

import { bytesOf, cjs, esm, hex, packageDir, readVectors } from "./support.mjs";

const T = { timeout: 60_000 };
// The exports' names: algorithm, direction, and a vector argument or not.
const exportName = /^(blowfish|des3|des|aes)(enc|dec)str(iv)?$/;

for (const [label, z] of [["ES module", esm], ["require", cjs]]) {
  describe(`text functions (${label})`, () => {
    test("every vector of the C exports", T, () => {
      const vectors = readVectors("exports.txt");
      assert.ok(vectors.length > 50);
      for (const v of vectors) {
        const [, cipher, direction, takesIv] = exportName.exec(v.section);
        assert.equal(direction, "enc", v.section);
        const options = takesIv ? { iv: Number(v.IV) } : undefined;
        const passphrase = hex(v.Passphrase);
        const plain = hex(v.Text);
        const where = `${v.section} ${v.Passphrase}/${v.Text}`;
        assert.equal(z.encryptText(plain, passphrase, cipher, options), v.Out, where);
        assert.deepEqual(z.decryptText(v.Out, passphrase, cipher, options), plain, where);
        // The keyed cipher gives the one-shot results.
        const keyed = new z.Cipher(cipher, passphrase, options);
        assert.equal(keyed.encryptText(plain), v.Out, where);
        assert.deepEqual(keyed.decryptText(v.Out), plain, where);
        keyed.close();
      }
    });

    test("a string is its UTF-8 bytes; aes is the default", T, () => {
      const text = "Grüße, 世界 🌍";
      const secret = z.encryptText(bytesOf(text), bytesOf("pässword"), "aes");
      assert.equal(z.encryptText(text, "pässword"), secret);
      assert.equal(new TextDecoder().decode(z.decryptText(secret, "pässword")), text);
      assert.deepEqual(z.decryptText(bytesOf(secret), "pässword"), bytesOf(text));
    });

    test("texts are taken whole: zero bytes included", T, () => {
      const plain = Uint8Array.from([0x61, 0, 0x62, 0, 0, 0xff, 0]);
      for (const cipher of z.CIPHERS) {
        const secret = z.encryptText(plain, "pw", cipher);
        assert.equal(secret.length, 12);
        assert.deepEqual(z.decryptText(secret, "pw", cipher), plain);
        // Cipher feedback of one byte at a time: the text up to the zero byte
        // encrypts to the first bytes, as the C function gives them.
        const head = Buffer.from(z.encryptText(plain.subarray(0, 1), "pw", cipher), "base64");
        assert.deepEqual(Buffer.from(secret, "base64").subarray(0, 1), head);
      }
      assert.equal(z.encryptText("", "pw"), "");
      assert.deepEqual(z.decryptText("", "pw"), new Uint8Array(0));
    });

    test("the vector value: blowfish only, 0..2**32-1, and only the first 8 bytes differ", T, () => {
      const text = "sixteen bytes or more, here";
      const a = z.encryptText(text, "k", "blowfish", { iv: 1 });
      const b = z.encryptText(text, "k", "blowfish", { iv: 2 });
      assert.notEqual(a, b);
      assert.equal(z.encryptText(text, "k", "blowfish", { iv: null }), z.encryptText(text, "k", "blowfish"));
      const wrong = Buffer.from(z.decryptText(a, "k", "blowfish", { iv: 2 }));
      assert.deepEqual(wrong.subarray(8), Buffer.from(text).subarray(8));
      assert.notDeepEqual(wrong.subarray(0, 8), Buffer.from(text).subarray(0, 8));
      assert.equal(z.encryptText(text, "k", "blowfish", { iv: 0xffffffff }).length, a.length);
      for (const [iv, kind] of [[-1, RangeError], [2 ** 32, RangeError], [1.5, RangeError],
                                [NaN, RangeError], ["1", TypeError], [1n, TypeError], [true, TypeError]]) {
        assert.throws(() => z.encryptText(text, "k", "blowfish", { iv }), { name: kind.name, message: /^iv / });
        assert.throws(() => new z.Cipher("blowfish", "k", { iv }), { name: kind.name, message: /^iv / });
      }
      for (const cipher of ["aes", "des", "des3"]) {
        assert.throws(() => z.encryptText(text, "k", cipher, { iv: 1 }), { name: "RangeError", message: /blowfish/ });
      }
    });

    test("wrong arguments throw, naming the argument", T, () => {
      const rows = [
        [() => z.encryptText(1, "k"), TypeError, /^text /],
        [() => z.decryptText(null, "k"), TypeError, /^text /],
        [() => z.encryptText("t", undefined), TypeError, /^passphrase /],
        [() => z.encryptText("t", new ArrayBuffer(1)), TypeError, /^passphrase /],
        [() => z.encryptText("t", "a\0b"), RangeError, /^passphrase must not contain a zero byte/],
        [() => z.decryptText("t", Uint8Array.of(1, 0)), RangeError, /^passphrase .*zero byte/],
        [() => new z.Cipher("aes", "a\0"), RangeError, /^passphrase .*zero byte/],
        [() => z.encryptText("\ud800", "k"), RangeError, /^text .*surrogate/],
        [() => z.encryptText("t", "k\udfff"), RangeError, /^passphrase .*surrogate/],
        [() => z.encryptText("t", "k", "rc4"), RangeError,
         new RegExp(`^cipher must be one of ${z.CIPHERS.map((c) => JSON.stringify(c)).join(", ")}, not "rc4"$`)],
        [() => z.encryptText("t", "k", 3), TypeError, /^cipher /],
        [() => new z.Cipher(undefined, "k"), TypeError, /^cipher /],
        [() => z.encryptText("t", "k", "aes", 5), TypeError, /^options /],
        [() => z.encryptText("t", "k", "blowfish", { IV: 5 }), TypeError, /^options has no option "IV"/],
        [() => z.encryptText(new Uint8Array(2 ** 28 + 1), "k"), RangeError, /^text is too long: at most 268435456 bytes/],
        [() => z.decryptText(new Uint8Array(357913944 + 1), "k"), RangeError, /^text is too long: at most 357913944 bytes/],
      ];
      for (const [call, kind, message] of rows) assert.throws(call, { name: kind.name, message });
    });

    test("the keyed cipher: close, Symbol.dispose, and its results are the one-shot ones", T, () => {
      const keyed = new z.Cipher("des3", "pass");
      assert.equal(keyed.name, "des3");
      const texts = ["", "a", "hello", "x".repeat(100), "\0\0"];
      for (const t of texts) assert.equal(keyed.encryptText(t), z.encryptText(t, "pass", "des3"));
      assert.equal(String(keyed), "[object Cipher]");
      assert.equal(keyed.closed, false);
      keyed.close();
      keyed.close();
      assert.equal(keyed.closed, true);
      assert.throws(() => keyed.encryptText("a"), /closed Cipher/);
      assert.throws(() => keyed.decryptText("a"), /closed Cipher/);
      assert.throws(() => keyed.encryptText(5), /closed Cipher/);
      if (typeof Symbol.dispose === "symbol") {
        const other = new z.Cipher("aes", "pass");
        other[Symbol.dispose]();
        assert.equal(other.closed, true);
      }
      const iv = new z.Cipher("blowfish", "pass", { iv: 7 });
      assert.equal(iv.encryptText("abcdefghijk"), z.encryptText("abcdefghijk", "pass", "blowfish", { iv: 7 }));
      iv.close();
    });

    test("a text of a few MiB: the core's memory grows and results stay whole", T, () => {
      const plain = new Uint8Array(3 << 20).map((_, i) => (i * 31) & 0xff);
      const secret = z.encryptText(plain, "big");
      assert.equal(secret.length, 4 * Math.ceil(plain.length / 3));
      assert.deepEqual(z.decryptText(secret, "big"), plain);
    });
  });
}

// The rows of service/text_algorithms.h, read from the header itself: the
// name of each, and whether it has the vector pair.
const tableRows = (() => {
  const header = readFileSync(path.join(process.env.ZELKCRYPT_VECTORS, "../../service/text_algorithms.h"), "utf8");
  const rows = [...header.matchAll(/ROW\(k\w+, "(\w+)", \w+, \w+, \w+,\s*\\?\s*(VECTOR|NO_VECTOR)\(/g)];
  assert.ok(rows.length > 0, "no rows read from text_algorithms.h");
  return rows.map(([, name, vector]) => ({ name, takesIv: vector === "VECTOR" }));
})();

test("the cipher names, the iv rule and the declarations are the library's table", () => {
  const names = tableRows.map((r) => r.name);
  assert.deepEqual([...esm.CIPHERS], names);
  assert.deepEqual(cjs.CIPHERS, esm.CIPHERS);
  assert.ok(Object.isFrozen(esm.CIPHERS));
  for (const { name, takesIv } of tableRows) {
    const call = () => esm.encryptText("t", "k", name, { iv: 1 });
    if (takesIv) assert.equal(typeof call(), "string", name);
    else assert.throws(call, { name: "RangeError", message: /^iv is taken by cipher / }, name);
  }
  const declared = /export type CipherName = (.*);/.exec(readFileSync(path.join(packageDir, "zelkcrypt.d.ts"), "utf8"))[1];
  assert.equal(declared, names.map((n) => JSON.stringify(n)).join(" | "));
});

test("the core refuses an algorithm index outside the table", () => {
  const { core } = createRequire(import.meta.url)(path.join(packageDir, "internal.cjs"));
  const bytes = { bytes: Uint8Array.of(0x61) };
  for (const algorithm of [-1, tableRows.length, 255, 2 ** 31 - 1]) {
    assert.throws(() => core.text(algorithm, 0, bytes, bytes, null), { name: "RangeError", message: /no such algorithm/ });
    assert.throws(() => core.keyOf(algorithm, bytes), { name: "RangeError", message: /no such algorithm/ });
    assert.throws(() => core.slotKey(0, algorithm, { key: new Uint8Array(32), bits: 128 }),
                  { name: "RangeError", message: /no such algorithm/ });
  }
  assert.throws(() => core.slotKey(core.slotCount, 0, { key: new Uint8Array(32), bits: 128 }), /no such algorithm or cipher slot/);
  // Nor is a direction other than 0 (encrypt) and 1 (decrypt) taken for one.
  core.slotKey(0, 0, core.keyOf(0, bytes));
  for (const direction of [-1, 2, 255]) {
    assert.throws(() => core.text(0, direction, bytes, bytes, null), { name: "RangeError", message: /no such algorithm, direction/ });
    assert.throws(() => core.slotRun(0, direction, bytes, null), { name: "RangeError", message: /no such algorithm, direction/ });
  }
  // The file loop refuses it too, before it reads a byte.
  const file = core.fileNew(bytes);
  try {
    let reads = 0;
    const io = { read: () => { reads += 1; return 0; }, write: () => true, chunk: () => true };
    for (const direction of [-1, 2, 255]) {
      assert.throws(() => file.run(direction, 1, io), { name: "RangeError", message: /^direction must be 0 or 1/ });
    }
    assert.equal(reads, 0);
  } finally {
    file.free();
  }
  assert.equal(esm.encryptText("still", "fine", "des"), esm.encryptText("still", "fine", "des"));
});

// More keyed ciphers than the core has slots, used in turn: each keeps its
// own key, so every result is the one-shot call's.
test("many live ciphers share the core's slots and keep their keys", () => {
  const count = 3 * 16 + 5;
  const live = Array.from({ length: count }, (_, i) => {
    const cipher = esm.CIPHERS[i % esm.CIPHERS.length];
    return { cipher, passphrase: `pass ${i}`, keyed: new esm.Cipher(cipher, `pass ${i}`) };
  });
  for (let round = 0; round < 2; round++) {
    for (const [i, { cipher, passphrase, keyed }] of live.entries()) {
      const text = `row ${round} ${i}`;
      const secret = keyed.encryptText(text);
      assert.equal(secret, esm.encryptText(text, passphrase, cipher), `${cipher} ${i}`);
      assert.equal(Buffer.from(keyed.decryptText(secret)).toString(), text);
    }
  }
  for (const { keyed } of live.filter((_, i) => i % 2 === 0)) keyed.close();
  for (const { cipher, passphrase, keyed } of live.filter((_, i) => i % 2 === 1)) {
    assert.equal(keyed.encryptText("after"), esm.encryptText("after", passphrase, cipher));
  }
});

// A million ciphers made, used once and dropped without close(): the core's
// memory stays as it was, and the core keeps working.
test("a million unclosed ciphers leave the core as it was", { timeout: 240_000 }, () => {
  const { core } = createRequire(import.meta.url)(path.join(packageDir, "internal.cjs"));
  const z = cjs;
  const before = core.memoryBytes();
  for (let i = 0; i < 1_000_000; i++) new z.Cipher("aes", "pw").encryptText("x");
  assert.ok(core.memoryBytes() <= before + (1 << 20), `the core grew from ${before} to ${core.memoryBytes()} bytes`);
  assert.equal(z.encryptText("x", "pw", "blowfish"), new z.Cipher("blowfish", "pw").encryptText("x"));
});
