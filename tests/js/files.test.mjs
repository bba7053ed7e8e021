// encryptFile and decryptFile: the file vectors of the C exports, progress,
// the fault rows (each with Node's error code, syscall and path), and an
// existing destination kept whole when a job fails.
import assert from "node:assert/strict";
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, describe, test } from "node:test";

import { cjs, esm, hex, readVectors } from "./support.mjs";

const T = { timeout: 120_000 };
const root = mkdtempSync(path.join(tmpdir(), "zelkcrypt-js-"));
after(() => rmSync(root, { recursive: true, force: true }));
let serial = 0;
const fresh = (name) => {
  const dir = path.join(root, String(serial++));
  mkdirSync(dir);
  return path.join(dir, name);
};
const plainOf = (size) => Uint8Array.from({ length: size }, (_, i) => (i * 167 + 13) & 0xff);

for (const [label, z] of [["ES module", esm], ["require", cjs]]) {
  describe(`file functions (${label})`, () => {
    test("every file vector, both ways, and the same bytes twice", T, async () => {
      const vectors = readVectors("file_exports.txt");
      assert.ok(vectors.length >= 8);
      for (const v of vectors) {
        const source = fresh("plain");
        writeFileSync(source, plainOf(Number(v.Size)));
        const encrypted = fresh("cipher");
        const back = fresh("back");
        await z.encryptFile(source, encrypted, hex(v.Passphrase));
        assert.deepEqual(readFileSync(encrypted), Buffer.from(v.Cipher, "hex"), `${v.Size} bytes`);
        await z.decryptFile(pathToFileURL(encrypted), Buffer.from(back), hex(v.Passphrase));
        assert.deepEqual(readFileSync(back), Buffer.from(plainOf(Number(v.Size))));
        // A longer existing destination is replaced whole.
        writeFileSync(back, "x".repeat(20000));
        await z.decryptFile(encrypted, back, hex(v.Passphrase));
        assert.equal(statSync(back).size, Number(v.Size));
      }
    });

    test("a file of a few chunks: progress, and a wrong passphrase is no error", T, async () => {
      const source = fresh("plain");
      const plain = plainOf(3 * 1024 * 1024 + 5);
      writeFileSync(source, plain);
      const calls = [];
      await z.encryptFile(source, fresh("out"), "pw", { onProgress: (done, total) => calls.push([done, total]) });
      assert.deepEqual(calls, [[1 << 20, plain.length], [2 << 20, plain.length], [3 << 20, plain.length],
                               [plain.length, plain.length]]);
      const encrypted = fresh("enc");
      await z.encryptFile(source, encrypted, "pw");
      const wrong = fresh("wrong");
      await z.decryptFile(encrypted, wrong, "other");
      assert.equal(statSync(wrong).size, plain.length);
      assert.notDeepEqual(readFileSync(wrong), Buffer.from(plain));
      // An exception from onProgress rejects the job's promise once it ends.
      await assert.rejects(z.encryptFile(source, fresh("out"), "pw", { onProgress() { throw new SyntaxError("stop"); } }),
                           { name: "SyntaxError", message: "stop" });
    });

    test("the fault rows: Node's errors, and nothing created or changed", T, async () => {
      const source = fresh("plain");
      writeFileSync(source, "some data");
      const folder = path.dirname(source);
      const link = path.join(folder, "link");
      symlinkSync(source, link);
      const missingOut = path.join(folder, "out");
      const rows = [
        // name, source, dest, code, syscall, path
        ["missing source", path.join(folder, "missing"), missingOut, "ENOENT", "open", path.join(folder, "missing")],
        ["empty source path", "", missingOut, "ENOENT", "open", ""],
        ["folder as source", folder, missingOut, "EISDIR", "open", folder],
        ["missing folder", source, path.join(folder, "no", "out"), "ENOENT", undefined, path.join(folder, "no", "out")],
        ["folder as destination", source, folder, "EISDIR", "open", folder],
        ["source as destination", source, source, "EINVAL", "open", source],
        ["the source through a link", source, link, "EINVAL", "open", link],
        ["a device as source", "/dev/null", missingOut, "EINVAL", "open", "/dev/null"],
      ];
      for (const [name, src, dst, code, syscall, filePath] of rows) {
        for (const run of [z.encryptFile, z.decryptFile]) {
          await assert.rejects(run(src, dst, "pw"), (e) => {
            assert.ok(e instanceof Error, name);
            assert.equal(e.code, code, name);
            if (syscall) assert.equal(e.syscall, syscall, name);
            assert.equal(e.path, filePath, name);
            assert.equal(typeof e.errno, "number", name);
            assert.match(e.message, new RegExp(`^${code}: .+, \\w+ '`), name);
            return true;
          });
        }
      }
      assert.equal(readFileSync(source, "utf8"), "some data");
      assert.deepEqual(readdirSync(folder).sort(), ["link", "plain"]);
    });

    test("an existing destination is kept when the job fails midway", T, async () => {
      // The system's files under /proc say they are empty, then give bytes:
      // the job fails once it has written its temporary file.
      const dest = fresh("dest");
      writeFileSync(dest, "precious");
      await assert.rejects(z.encryptFile("/proc/self/status", dest, "pw"),
                           { code: "EIO", syscall: "read", path: "/proc/self/status" });
      assert.equal(readFileSync(dest, "utf8"), "precious");
      assert.deepEqual(readdirSync(path.dirname(dest)), ["dest"]);
      const created = fresh("new");
      await assert.rejects(z.decryptFile("/proc/self/status", created, "pw"), { code: "EIO" });
      assert.deepEqual(readdirSync(path.dirname(created)), []);
    });

    test("wrong arguments reject, naming the argument", T, async () => {
      const source = fresh("plain");
      writeFileSync(source, "x");
      const rows = [
        [[1, "out", "pw"], TypeError, /^source /],
        [[source, null, "pw"], TypeError, /^dest /],
        [[source, "out", 5], TypeError, /^passphrase /],
        [[source, "out", "pw", { onProgress: 3 }], TypeError, /^onProgress /],
        [[source, "out", "pw", { progress() {} }], TypeError, /^options has no option "progress"/],
        [["a\0b", "out", "pw"], RangeError, /^source .*zero byte/],
        [[source, Buffer.from("o\0ut"), "pw"], RangeError, /^dest .*zero byte/],
        [[source, "out", "p\0w"], RangeError, /^passphrase .*zero byte/],
        [[source, new URL("http://example.com/x"), "pw"], RangeError, /^dest must be a file: URL/],
        [[source, Buffer.from([0x6f, 0xff]), "pw"], RangeError, /^dest must be UTF-8/],
      ];
      for (const [args, kind, message] of rows) {
        await assert.rejects(z.encryptFile(...args), { name: kind.name, message });
      }
      assert.deepEqual(readdirSync(path.dirname(source)), ["plain"]);
    });
  });
}
