// encryptFile and decryptFile: the file vectors of the C exports, progress,
// the fault rows (each with Node's error code, syscall and path), and an
// existing destination kept whole when a job fails.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { chmodSync, chownSync, cpSync, existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, truncateSync, writeFileSync } from "node:fs";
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
      // No file takes the new name before the commit, which follows the last
      // report.
      const calls = [];
      const out = fresh("out");
      await z.encryptFile(source, out, "pw", { onProgress: (done, total) => calls.push([done, total, existsSync(out)]) });
      assert.deepEqual(calls, [[1 << 20, plain.length, false], [2 << 20, plain.length, false],
                               [3 << 20, plain.length, false], [plain.length, plain.length, false]]);
      assert.equal(statSync(out).size, plain.length);
      const encrypted = fresh("enc");
      await z.encryptFile(source, encrypted, "pw");
      const wrong = fresh("wrong");
      await z.decryptFile(encrypted, wrong, "other");
      assert.equal(statSync(wrong).size, plain.length);
      assert.notDeepEqual(readFileSync(wrong), Buffer.from(plain));
      // An exception from onProgress stops the job before its commit, even
      // from the last report: the promise rejects with it, and nothing is
      // left, an existing destination as it was.
      for (const throwAt of [1 << 20, plain.length]) {
        const kept = fresh("kept");
        writeFileSync(kept, "old");
        await assert.rejects(z.encryptFile(source, kept, "pw", {
          onProgress(done) { if (done === throwAt) throw new SyntaxError("stop"); },
        }), { name: "SyntaxError", message: "stop" });
        assert.equal(readFileSync(kept, "utf8"), "old");
        assert.deepEqual(readdirSync(path.dirname(kept)), ["kept"]);
        const created = fresh("new");
        await assert.rejects(z.encryptFile(source, created, "pw", { onProgress() { throw new SyntaxError("stop"); } }),
                             { name: "SyntaxError" });
        assert.deepEqual(readdirSync(path.dirname(created)), []);
      }
      // An empty source is reported once, as (0, 0).
      const empty = fresh("empty");
      writeFileSync(empty, "");
      const reports = [];
      await z.encryptFile(empty, fresh("out"), "pw", { onProgress: (...r) => reports.push(r) });
      assert.deepEqual(reports, [[0, 0]]);
    });

    test("metadata: a replaced file keeps its mode and owner, a new one takes the source's under the umask", T, async () => {
      const source = fresh("plain");
      writeFileSync(source, "some data");
      chmodSync(source, 0o754);
      const kept = fresh("kept");
      writeFileSync(kept, "old");
      chmodSync(kept, 0o640);
      const asRoot = process.getuid?.() === 0;
      if (asRoot) chownSync(kept, 65534, 65534);
      await z.encryptFile(source, kept, "pw");
      const after = statSync(kept);
      assert.equal(after.mode & 0o7777, 0o640);
      if (asRoot) assert.deepEqual([after.uid, after.gid], [65534, 65534]);
      const created = fresh("new");
      const umask = process.umask(0o027);
      try {
        await z.encryptFile(source, created, "pw");
      } finally {
        process.umask(umask);
      }
      assert.equal(statSync(created).mode & 0o7777, 0o750);
    });

    test("an AbortSignal ends a job before its commit, or refuses it at once", T, async () => {
      const source = fresh("plain");
      writeFileSync(source, plainOf(4 * 1024 * 1024));
      const dest = fresh("dest");
      writeFileSync(dest, "old");
      const already = AbortSignal.abort(new RangeError("no"));
      await assert.rejects(z.encryptFile(source, dest, "pw", { signal: already }), { name: "RangeError", message: "no" });
      const controller = new AbortController();
      await assert.rejects(z.encryptFile(source, dest, "pw", { signal: controller.signal, onProgress: () => controller.abort() }),
                           { name: "AbortError" });
      assert.equal(readFileSync(dest, "utf8"), "old");
      assert.deepEqual(readdirSync(path.dirname(dest)), ["dest"]);
      // The worker goes on with the next job.
      await z.encryptFile(source, dest, "pw", { signal: new AbortController().signal });
      assert.equal(statSync(dest).size, 4 * 1024 * 1024);
    });

    test("links and folders that take no new file", T, async () => {
      const source = fresh("plain");
      writeFileSync(source, "some data");
      const folder = path.dirname(source);
      // A link to nothing is refused, and its target not created.
      symlinkSync(path.join(folder, "target"), path.join(folder, "dangling"));
      await assert.rejects(z.encryptFile(source, path.join(folder, "dangling"), "pw"),
                           { code: "ENOENT", message: /dangling symbolic link/ });
      assert.deepEqual(readdirSync(folder).sort(), ["dangling", "plain"]);
      // A link to a file: the file is replaced, the link stays.
      writeFileSync(path.join(folder, "target"), "old");
      await z.encryptFile(source, path.join(folder, "dangling"), "pw");
      assert.equal(statSync(path.join(folder, "target")).size, 9);
      // A folder without write permission: an existing, writable destination
      // is refused unless inPlace says to write it there. Root writes any
      // folder, so as root the jobs run in a child process as nobody.
      const locked = fresh("locked");
      writeFileSync(locked, "old content");
      const asRoot = process.getuid?.() === 0;
      // The child as nobody loads a copy of the package in the test's own
      // folder: the build tree may lie in a folder only root may enter.
      const packageCopy = path.join(root, "package-for-nobody");
      if (asRoot) {
        chmodSync(root, 0o755);
        cpSync(process.env.ZELKCRYPT_JS_PACKAGE, packageCopy, { recursive: true });
        chownSync(path.dirname(locked), 65534, 65534);
        chownSync(locked, 65534, 65534);
        chownSync(source, 65534, 65534);
      }
      chmodSync(path.dirname(locked), 0o555);
      const job = async (options, dest = locked) => {
        if (!asRoot) return z.encryptFile(source, dest, "pw", options).then(() => null, (e) => ({ code: e.code, message: e.message }));
        const script = `require(${JSON.stringify(path.join(packageCopy, "zelkcrypt.cjs"))})
          .encryptFile(${JSON.stringify(source)}, ${JSON.stringify(dest)}, "pw", ${JSON.stringify(options)})
          .then(() => console.log("null"), (e) => console.log(JSON.stringify({ code: e.code, message: e.message })));`;
        const proc = spawn(process.execPath, ["-e", script], { uid: 65534, gid: 65534, stdio: ["ignore", "pipe", "inherit"] });
        let out = "";
        proc.stdout.on("data", (d) => (out += d));
        await once(proc, "exit");
        return JSON.parse(out);
      };
      try {
        const refused = await job({});
        assert.equal(refused?.code, "EACCES");
        assert.match(refused.message, /folder takes no new file.*inPlace/);
        assert.equal(readFileSync(locked, "utf8"), "old content");
        assert.deepEqual(readdirSync(path.dirname(locked)), ["locked"]);
        assert.equal(await job({ inPlace: true }), null);
        assert.equal(statSync(locked).size, 9);
      } finally {
        chmodSync(path.dirname(locked), 0o755);
      }
      // A sticky folder that anyone may write (/tmp), holding a file that
      // anyone may write but neither the folder nor the file is the
      // caller's: no other file may take its place, so the same refusal
      // comes before anything is written (only root can set it up).
      if (asRoot) {
        const shared = fresh("shared");
        writeFileSync(shared, "old content");
        chmodSync(shared, 0o666);
        chmodSync(path.dirname(shared), 0o1777);
        const refused = await job({}, shared);
        assert.equal(refused?.code, "EPERM");
        assert.match(refused.message, /no other file take the destination's place.*inPlace/);
        assert.equal(readFileSync(shared, "utf8"), "old content");
        assert.deepEqual(readdirSync(path.dirname(shared)), ["shared"]);
        assert.equal(await job({ inPlace: true }, shared), null);
        assert.equal(statSync(shared).size, 9);
      }
      // A folder that may be written and searched but not read, the job's
      // user's own: its new file is made, and the job says so, though the
      // folder cannot be opened to be flushed.
      const blind = fresh("blind");
      if (asRoot) chownSync(path.dirname(blind), 65534, 65534);
      chmodSync(path.dirname(blind), 0o333);
      try {
        assert.equal(await job({}, blind), null);
      } finally {
        chmodSync(path.dirname(blind), 0o755);
      }
      assert.equal(statSync(blind).size, 9);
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
        [[source, "out", "pw", { signal: {} }], TypeError, /^signal must be an AbortSignal/],
        [[source, "out", "pw", { inPlace: 1 }], TypeError, /^inPlace must be a boolean/],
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

// A job whose process ends midway, in each way a process ends: nothing under
// the destination's name but what was there, and no temporary file, except
// after SIGKILL, which no process can act on: then one temporary file, named
// as the package names them, and still nothing under the name.
describe("a process that ends during a job", () => {
  const child = (how) => `
    const z = require(${JSON.stringify(path.join(process.env.ZELKCRYPT_JS_PACKAGE, "zelkcrypt.cjs"))});
    let first = true;
    z.encryptFile(process.argv[1], process.argv[2], "pw", { onProgress() {
      if (!first) return;
      first = false;
      ${how}
    } });`;
  const rows = [
    // name, what the child does at its first report, the signal the parent sends
    ["process.exit()", "process.exit(3);", null],
    ["an uncaught exception elsewhere", 'setImmediate(() => { throw new Error("elsewhere"); });', null],
    ["SIGTERM", 'process.stdout.write("running\\n");', "SIGTERM"],
    ["SIGINT", 'process.stdout.write("running\\n");', "SIGINT"],
    ["SIGKILL", 'process.stdout.write("running\\n");', "SIGKILL"],
  ];
  for (const [name, how, signal] of rows) {
    test(name, T, async () => {
      for (const existing of [false, true]) {
        const source = fresh("big");
        writeFileSync(source, "");
        truncateSync(source, 64 * 1024 * 1024);
        const dest = path.join(path.dirname(source), "dest");
        if (existing) writeFileSync(dest, "old");
        const proc = spawn(process.execPath, ["-e", child(how), source, dest], { stdio: ["ignore", "pipe", "ignore"] });
        if (signal) proc.stdout.once("data", () => proc.kill(signal));
        const [code, ended] = await once(proc, "exit");
        assert.ok(code !== 0 || ended !== null, `${name}: the child ended well`);
        if (signal) assert.equal(ended, signal, name);
        const left = readdirSync(path.dirname(source)).filter((f) => f !== "big" && f !== "dest");
        if (existing) assert.equal(readFileSync(dest, "utf8"), "old", name);
        else assert.equal(readdirSync(path.dirname(source)).includes("dest"), false, `${name}: a file under the name`);
        if (signal === "SIGKILL") {
          assert.ok(left.every((f) => /^\.dest\.zelkcrypt-[0-9a-f]{12}\.tmp$/.test(f)), left.join(" "));
        } else {
          assert.deepEqual(left, [], name);
        }
      }
    });
  }
});
