// The package's declarations, checked by Debian's TypeScript compiler in its
// strict mode against an ES module user and a CommonJS user of the package,
// with Node's resolution (the exports' "types" conditions): the calls the
// types allow, and the mistakes they refuse.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { packageDir } from "./support.mjs";

const tsc = process.env.ZELKCRYPT_TSC ?? "/usr/bin/tsc";
const root = mkdtempSync(path.join(tmpdir(), "zelkcrypt-types-"));
after(() => rmSync(root, { recursive: true, force: true }));

const uses = `
const name: CipherName = CIPHERS[0];
const secret: string = encryptText("text", "passphrase", name, { iv: 1 });
const plain: Uint8Array = decryptText(secret, new Uint8Array([1, 2]));
const cipher = new Cipher("aes", "passphrase");
const again: string = cipher.encryptText(plain);
const closed: boolean = cipher.closed;
cipher[Symbol.dispose]();
cipher.close();
const job: Promise<void> = encryptFile("a", new URL("file:///b"), "p", { onProgress: (done, total) => done + total });
const back: Promise<void> = decryptFile(new Uint8Array([97]), "b", "p");
const stopped: Promise<void> = encryptFile("a", "b", "p", { signal: new AbortController().signal, inPlace: true });
// @ts-expect-error inPlace is a boolean
encryptFile("a", "b", "p", { inPlace: 1 });
// @ts-expect-error an unknown cipher
encryptText("a", "b", "rc4");
// @ts-expect-error a number is no text
encryptText(5, "b");
// @ts-expect-error iv is a number
encryptText("a", "b", "blowfish", { iv: "1" });
// @ts-expect-error decryptText gives bytes, not a string
const wrong: string = decryptText("a", "b");
void [again, closed, job, back, stopped, wrong];
`;

test("tsc --strict accepts the package's uses and refuses its misuses", { timeout: 120_000, skip: !existsSync(tsc) && `no ${tsc}` }, () => {
  mkdirSync(path.join(root, "node_modules"));
  symlinkSync(packageDir, path.join(root, "node_modules", "zelkcrypt"));
  const names = "CIPHERS, Cipher, type CipherName, decryptFile, decryptText, encryptFile, encryptText";
  writeFileSync(path.join(root, "esm.mts"), `import { ${names} } from "zelkcrypt";\n${uses}`);
  writeFileSync(path.join(root, "cjs.cts"), `import { ${names} } from "zelkcrypt";\n${uses}`);
  writeFileSync(path.join(root, "tsconfig.json"), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, module: "nodenext", moduleResolution: "nodenext",
                       target: "es2022", types: [], lib: ["es2022", "dom"] },
    files: ["esm.mts", "cjs.cts"],
  }));
  const result = spawnSync(tsc, ["-p", root], { encoding: "utf8", timeout: 100_000 });
  assert.equal(result.status, 0, result.stdout + result.stderr);
});
