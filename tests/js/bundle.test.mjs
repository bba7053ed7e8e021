// The package through bundlers, as an application pulls it in: a small
// program importing "zelkcrypt" bundled by Debian's esbuild and rollup for
// Node and for the browser, each bundle then run alone from another folder
// (no file of the package beside it): Node bundles in node, browser bundles
// in headless chromium from a static host. Rollup is run without plugins
// (Debian 12's node-resolve plugin is not installable everywhere), so its
// programs import the entry the package's exports name for the target by
// its path.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { chromiumPath, launch } from "./chromium.mjs";
import { packageDir } from "./support.mjs";

const T = { timeout: 120_000 };
const root = mkdtempSync(path.join(tmpdir(), "zelkcrypt-bundle-"));
after(() => rmSync(root, { recursive: true, force: true }));
const app = path.join(root, "app");
mkdirSync(path.join(app, "node_modules"), { recursive: true });
symlinkSync(packageDir, path.join(app, "node_modules", "zelkcrypt"));
const manifest = JSON.parse(readFileSync(path.join(packageDir, "package.json"), "utf8"));
const entryFor = (target) => path.join(packageDir, manifest.exports["."][target === "node" ? "node" : "browser"].import?.default
  ?? manifest.exports["."].browser);

// blowfishencstr("Hello, World!", "") from the vector file.
const expected = "qwRWj79RGAB/JRy3XQ==";
const program = (from, target) => `import { CIPHERS, Cipher, encryptText, encryptFile } from ${JSON.stringify(from)};
const text = encryptText("Hello, World!", "", "blowfish");
const keyed = new Cipher("blowfish", "").encryptText("Hello, World!");
${target === "node" ? `import { writeFileSync, readFileSync } from "node:fs";
writeFileSync("plain", "file bytes");
await encryptFile("plain", "cipher", "pw");
const file = readFileSync("cipher").length;` : "const file = 10;"}
export const result = [text, keyed, CIPHERS.length, file];
globalThis.zelkcryptResult = result;
if (typeof process === "object") console.log(JSON.stringify(result));
`;
const want = [expected, expected, 4, 10];

const bundlers = [
  // name, command, its arguments (entry, output, target)
  ["esbuild", "/usr/bin/esbuild", (entry, out, target) => [entry, "--bundle", "--format=esm", `--platform=${target}`,
    "--log-level=warning", `--outfile=${out}`]],
  ["rollup", "/usr/bin/rollup", (entry, out) => [entry, "--format=es", "--file", out, "--silent"]],
];

let browser;
let server;
let serverBase;
const served = path.join(root, "served");
mkdirSync(served);
writeFileSync(path.join(served, "index.html"), "<!doctype html><title>bundles</title>");
before(async () => {
  if (!existsSync(chromiumPath)) return;
  browser = await launch();
  server = createServer((req, res) => {
    const file = path.join(served, path.basename(new URL(req.url, "http://x").pathname));
    if (!existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { "content-type": file.endsWith(".html") ? "text/html" : "text/javascript" }).end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  serverBase = `http://127.0.0.1:${server.address().port}`;
});
after(async () => {
  await browser?.close();
  server?.close();
});

for (const [name, command, args] of bundlers) {
  describe(name, { skip: !existsSync(command) && `no ${command}` }, () => {
    for (const target of ["node", "browser"]) {
      test(`a bundle for ${target}, run from another folder`, T, async () => {
        const from = name === "rollup" ? entryFor(target) : "zelkcrypt";
        const entry = path.join(app, `${name}-${target}.mjs`);
        writeFileSync(entry, program(from, target));
        const out = path.join(root, `${name}-${target}`, "bundle.mjs");
        mkdirSync(path.dirname(out));
        execFileSync(command, args(entry, out, target), { cwd: app, timeout: 60_000, stdio: ["ignore", "ignore", "pipe"] });
        const text = readFileSync(out, "utf8");
        assert.doesNotMatch(text, /zelkcrypt\.wasm|node_modules/, "the bundle names a file of the package");
        if (target === "node") {
          const printed = execFileSync(process.execPath, [out], { cwd: path.dirname(out), encoding: "utf8", timeout: 60_000 });
          assert.deepEqual(JSON.parse(printed), want);
          return;
        }
        assert.doesNotMatch(text, /from "node:/, "a browser bundle imports Node's modules");
        if (!browser) return;
        writeFileSync(path.join(served, `${name}.mjs`), text);
        const page = await browser.newPage();
        await page.call("Page.navigate", { url: `${serverBase}/index.html` });
        await page.waitFor((m) => m.method === "Page.loadEventFired", "load event");
        assert.deepEqual(await page.evaluate(`import("/${name}.mjs").then((m) => m.result)`), want);
      });
    }
  });
}
