// The examples of docs/js.md, run as a user runs them: ES modules that
// import "zelkcrypt" from node_modules.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";

import { esm as z, packageDir } from "./support.mjs";

const docs = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../docs/js.md");
const root = mkdtempSync(path.join(tmpdir(), "zelkcrypt-docs-"));
after(() => rmSync(root, { recursive: true, force: true }));

const example = (marker) => {
  const code = new RegExp(`<!-- ${marker} -->\n\`\`\`js\n(.*?)\`\`\``, "s").exec(readFileSync(docs, "utf8"))[1];
  writeFileSync(path.join(root, `${marker}.mjs`), code);
  return execFileSync(process.execPath, [`${marker}.mjs`], { cwd: root, encoding: "utf8", timeout: 60_000 }).split("\n");
};
mkdirSync(path.join(root, "node_modules"));
symlinkSync(packageDir, path.join(root, "node_modules", "zelkcrypt"));

test("the text example prints what the package computes", { timeout: 60_000 }, () => {
  const lines = example("js-example");
  const secret = z.encryptText("Attack at dawn", "my passphrase");
  assert.deepEqual(lines, [
    secret,
    "Attack at dawn",
    "blowfish des des3 aes",
    z.encryptText(Uint8Array.of(0x47, 0x72, 0xfc, 0xdf, 0x65), "pw", "des3"),
    z.encryptText("Hello", "pw", "blowfish", { iv: 0x12345678 }),
    `${z.encryptText("row 1", "my passphrase", "blowfish")} ${z.encryptText("row 2", "my passphrase", "blowfish")}`,
    "",
  ]);
});

test("the file example encrypts, reports progress and decrypts", { timeout: 60_000 }, () => {
  const plain = Buffer.from("%PDF-1.4 not really\n".repeat(100));
  writeFileSync(path.join(root, "report.pdf"), plain);
  assert.deepEqual(example("js-file-example"), [`${plain.length} of ${plain.length} bytes`, ""]);
  assert.equal(readFileSync(path.join(root, "report.pdf.enc")).length, plain.length);
  assert.deepEqual(readFileSync(path.join(root, "copy.pdf")), plain);
});
