// The JavaScript benchmark: the npm package's text calls (WebAssembly) against
// Node's own crypto doing the same composition (SHA-256 key, the vector as
// the ECB encryption of the zero block, CFB-8, Base64; OpenSSL inside Node)
// in this process, and against the native library's exports, timed by a
// zelkcrypt_platform_bench process that stays up for the whole run. Every
// repetition times each case in each form in turn, the order rotating, so
// drifts of the shared machine fall on all three alike; the figures are
// medians. Not a test: it prints figures.
//
//   node --openssl-legacy-provider bench/js_bench.mjs [--smoke] [--markdown]
// (scripts/bench --js builds what it needs and runs this). Node's OpenSSL 3
// has DES only in its legacy provider; without it the DES rows show no
// OpenSSL figure.
import { spawn } from "node:child_process";
import { createCipheriv, createHash } from "node:crypto";
import { closeSync, existsSync, fdatasyncSync, fsyncSync, mkdtempSync, openSync, readFileSync, renameSync, rmSync,
  writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const args = process.argv.slice(2);
const smoke = args.includes("--smoke");
const markdown = args.includes("--markdown");
const seconds = smoke ? 0.01 : 0.25;
const repetitions = smoke ? 1 : 9;
const packageDir = process.env.ZELKCRYPT_JS_PACKAGE ?? path.join(root, "build/wasm/js/package");
const z = await import(path.join(packageDir, "zelkcrypt.mjs"));
const passphrase = "benchmark passphrase";
const KiB = 1024;

// The cases: the native peer's names, and what Node's OpenSSL calls the
// cipher (null: it has no CFB-8 of it).
const cases = [
  { name: "aesencstr/16B", cipher: "aes", size: 16, openssl: ["aes-256-ecb", "aes-256-cfb8", 32, 16] },
  { name: "aesencstr/64KiB", cipher: "aes", size: 64 * KiB, openssl: ["aes-256-ecb", "aes-256-cfb8", 32, 16] },
  { name: "desencstr/16B", cipher: "des", size: 16, openssl: ["des-ecb", "des-cfb8", 8, 8] },
  { name: "desencstr/64KiB", cipher: "des", size: 64 * KiB, openssl: ["des-ecb", "des-cfb8", 8, 8] },
  { name: "des3encstr/16B", cipher: "des3", size: 16, openssl: ["des-ede3-ecb", "des-ede3-cfb8", 24, 8] },
  { name: "des3encstr/64KiB", cipher: "des3", size: 64 * KiB, openssl: ["des-ede3-ecb", "des-ede3-cfb8", 24, 8] },
  { name: "blowfishencstr/16B", cipher: "blowfish", size: 16, openssl: null },
  { name: "blowfishencstr/64KiB", cipher: "blowfish", size: 64 * KiB, openssl: null },
];

// The composition with Node's crypto, or null where its OpenSSL lacks it.
function opensslEncrypt([ecbName, cfbName, keyBytes, blockBytes]) {
  const encrypt = (text) => {
    const key = createHash("sha256").update(passphrase).digest().subarray(0, keyBytes);
    const ecb = createCipheriv(ecbName, key, null).setAutoPadding(false);
    const iv = Buffer.concat([ecb.update(Buffer.alloc(blockBytes)), ecb.final()]);
    const cfb = createCipheriv(cfbName, key, iv);
    return Buffer.concat([cfb.update(text), cfb.final()]).toString("base64");
  };
  try {
    encrypt(Buffer.from("x"));
    return encrypt;
  } catch {
    return null;
  }
}

// Text of |size| bytes from 1 to 255: a text the C exports take whole.
const textOf = (size) => Buffer.from(Uint8Array.from({ length: size }, (_, i) => 1 + ((i * 131 + 7) % 255)));

// time runs |call| in batches until |seconds| have passed: seconds per call.
function time(call) {
  call();
  let batch = 1;
  let calls = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  do {
    for (let i = 0; i < batch; i++) call();
    calls += batch;
    batch = Math.min(batch * 2, 1024);
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  } while (elapsed < seconds);
  return elapsed / calls;
}

// The native library, timed by its own process.
function nativePeer() {
  const program = path.join(root, "build/release/bench/zelkcrypt_platform_bench");
  const library = path.join(root, "build/release/libzelkcrypt.so.1");
  if (!existsSync(program) || !existsSync(library)) return null;
  const child = spawn(program, [library], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  return {
    async run(name) {
      child.stdin.write(`run ${name} ${seconds}\n`);
      const { value } = await lines.next();
      const words = value.split(" ");
      if (words[0] === "error") throw new Error(`native: ${value}`);
      return Number(words[1]);
    },
    quit() {
      child.stdin.end("quit\n");
    },
  };
}

const native = nativePeer();
const forms = [];
for (const c of cases) {
  const text = textOf(c.size);
  const encrypt = c.openssl && opensslEncrypt(c.openssl);
  if (encrypt && encrypt(text) !== z.encryptText(text, passphrase, c.cipher)) {
    throw new Error(`${c.name}: Node's OpenSSL and the package differ`);
  }
  forms.push({
    c,
    timers: {
      package: async () => time(() => z.encryptText(text, passphrase, c.cipher)),
      openssl: encrypt ? async () => time(() => encrypt(text)) : null,
      native: native ? () => native.run(c.name) : null,
    },
  });
}

const results = new Map(forms.map((f) => [f.c.name, { package: [], openssl: [], native: [] }]));
const order = ["package", "openssl", "native"];
for (let r = 0; r < repetitions; r++) {
  for (const f of forms) {
    for (let k = 0; k < order.length; k++) {
      const form = order[(k + r) % order.length];
      if (f.timers[form]) results.get(f.c.name)[form].push(await f.timers[form]());
    }
  }
}
native?.quit();

const median = (xs) => {
  if (xs.length === 0) return null;
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const us = (x) => (x === null ? "—" : (x * 1e6).toFixed(x < 1e-4 ? 2 : 0));
const ratio = (a, b) => (a === null || b === null ? "—" : `${(a / b).toFixed(2)}×`);
const rows = [["case", "package µs", "native µs", "Node OpenSSL µs", "package / native", "package / OpenSSL"]];
for (const f of forms) {
  const r = results.get(f.c.name);
  const [p, n, o] = [median(r.package), median(r.native), median(r.openssl)];
  rows.push([f.c.name, us(p), us(n), us(o), ratio(p, n), ratio(p, o)]);
}
console.log(`Node ${process.version}, OpenSSL ${process.versions.openssl}; medians of ${repetitions}, ` +
            `${seconds} s each${native ? "" : "; no native build (build/release)"}`);
if (markdown) {
  console.log(rows.map((r, i) => `| ${r.join(" | ")} |${i === 0 ? "\n|" + r.map(() => "---").join("|") + "|" : ""}`).join("\n"));
} else {
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
  for (const r of rows) console.log(r.map((x, i) => x.padEnd(widths[i])).join("  "));
}

// Keyed ciphers: one kept and closed at the end, against a new one per text
// never closed (the core's memory must not grow, nor the calls slow down),
// and one closed after each text.
{
  const per = (make) => time(make) * 1e6;
  const kept = new z.Cipher("blowfish", passphrase);
  const rows2 = [
    ["one cipher, many texts", per(() => kept.encryptText("x"))],
    ["a new cipher per text, closed", per(() => {
      const c = new z.Cipher("blowfish", passphrase);
      c.encryptText("x");
      c.close();
    })],
    ["a new cipher per text, never closed", per(() => new z.Cipher("blowfish", passphrase).encryptText("x"))],
  ];
  kept.close();
  console.log("\nblowfish Cipher, 1-byte text: µs per text");
  for (const [name, x] of rows2) console.log(`  ${name.padEnd(40)} ${x.toFixed(2)}`);
}

// A small file job (9 bytes) against a plain read and write of the same
// file, and against an equally durable one (write, flush, rename, folder
// flush): the job's fixed cost (one worker, one compiled core, kept for the
// process) and its flushes.
{
  const dir = mkdtempSync(path.join(tmpdir(), "zelkcrypt-bench-"));
  const source = path.join(dir, "plain");
  writeFileSync(source, "file data");
  const dest = path.join(dir, "out");
  const jobs = smoke ? 5 : 200;
  const per = async (run) => {
    await run();
    const start = process.hrtime.bigint();
    for (let i = 0; i < jobs; i++) await run();
    return Number(process.hrtime.bigint() - start) / 1e3 / jobs;
  };
  const plain = await per(async () => writeFileSync(dest, readFileSync(source)));
  const durable = await per(async () => {
    const temp = `${dest}.tmp`;
    const fd = openSync(temp, "w");
    writeFileSync(fd, readFileSync(source));
    fdatasyncSync(fd);
    closeSync(fd);
    renameSync(temp, dest);
    const folder = openSync(dir, "r");
    fsyncSync(folder);
    closeSync(folder);
  });
  const job = await per(() => z.encryptFile(source, dest, passphrase));
  rmSync(dir, { recursive: true, force: true });
  console.log("\n9-byte file: µs per job");
  console.log(`  plain read and write                    ${plain.toFixed(1)}`);
  console.log(`  durable read and write (flush, rename)  ${durable.toFixed(1)}`);
  console.log(`  encryptFile                             ${job.toFixed(1)}  ` +
              `(${(job / plain).toFixed(1)}× plain, ${(job / durable).toFixed(2)}× durable)`);
}
