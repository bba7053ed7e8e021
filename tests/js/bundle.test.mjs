// The package through bundlers, as an application pulls it in: a small
// program importing "zelkcrypt" bundled by Debian's esbuild and rollup, and
// by the pinned vite and webpack that scripts/install-js-bundlers puts in
// build/js-bundlers, for Node and for the browser, each bundle then run
// alone from another folder (no file of the package beside it): Node
// bundles in node, browser bundles in headless chromium from a static host.
// Rollup is run without plugins (Debian 12's node-resolve plugin needs
// Debian's own Node), so its programs import the entry the package's
// exports name for the target by its path.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { chromiumPath, launch } from "./chromium.mjs";
import { packageDir } from "./support.mjs";

const T = { timeout: 120_000 };
const root = mkdtempSync(path.join(tmpdir(), "zelkcrypt-bundle-"));
after(() => rmSync(root, { recursive: true, force: true }));
// Each bundle is made in a folder of its own with a copy of the package,
// which is removed before the bundle runs: a bundle that still reads a file
// of the package, by any path, fails.
let app;
const manifest = JSON.parse(readFileSync(path.join(packageDir, "package.json"), "utf8"));
const entryFor = (target) => path.join(app, "node_modules", "zelkcrypt",
  target === "node" ? manifest.exports["."].node.import.default : manifest.exports["."].browser);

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

const tools = process.env.ZELKCRYPT_JS_BUNDLERS ?? path.join(packageDir, "../../../js-bundlers/node_modules/.bin");
const configFile = (name, text) => {
  const file = path.join(app, name);
  writeFileSync(file, text);
  return file;
};
const bundlers = [
  // name, command, its arguments (entry, output, target)
  ["esbuild", "/usr/bin/esbuild", (entry, out, target) => [entry, "--bundle", "--format=esm", `--platform=${target}`,
    "--log-level=warning", `--outfile=${out}`]],
  ["rollup", "/usr/bin/rollup", (entry, out) => [entry, "--format=es", "--file", out, "--silent"]],
  // The browser entry compiles the core with a top-level await, which vite
  // takes from a target of es2022 on.
  ["vite", path.join(tools, "vite"), (entry, out, target) => ["build", "--logLevel", "error", "--config",
    configFile(`vite-${target}.config.mjs`, `export default ${JSON.stringify({
      logLevel: "error",
      ssr: target === "node" ? { noExternal: true, target: "node" } : undefined,
      build: {
        target: target === "node" ? "node18" : "es2022", outDir: path.dirname(out), emptyOutDir: false,
        minify: false, ssr: target === "node" ? entry : undefined,
        lib: target === "node" ? undefined : { entry, formats: ["es"], fileName: "bundle" },
        rollupOptions: target === "node" ? { output: { entryFileNames: path.basename(out), format: "es" } } : undefined,
      },
    })};\n`)]],
  ["webpack", path.join(tools, "webpack"), (entry, out, target) => ["--config",
    configFile(`webpack-${target}.config.cjs`, `module.exports = ${JSON.stringify({
      mode: "production", target: target === "node" ? "node18" : "web", entry, devtool: false,
      experiments: { outputModule: true },
      output: { path: path.dirname(out), filename: path.basename(out), module: true, library: { type: "module" } },
      optimization: { minimize: false },
    })};\n`)]],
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
  const missing = !existsSync(command) && (command.startsWith(tools) ? `no ${command} (scripts/install-js-bundlers installs it)` : `no ${command}`);
  describe(name, { skip: missing }, () => {
    for (const target of ["node", "browser"]) {
      test(`a bundle for ${target}, run from another folder`, T, async () => {
        app = path.join(root, `app-${name}-${target}`);
        mkdirSync(path.join(app, "node_modules"), { recursive: true });
        cpSync(packageDir, path.join(app, "node_modules", "zelkcrypt"), { recursive: true });
        const from = name === "rollup" ? entryFor(target) : "zelkcrypt";
        const entry = path.join(app, `${name}-${target}.mjs`);
        writeFileSync(entry, program(from, target));
        const out = path.join(root, `${name}-${target}`, "bundle.mjs");
        mkdirSync(path.dirname(out));
        execFileSync(command, args(entry, out, target), { cwd: app, timeout: 60_000, stdio: ["ignore", "ignore", "pipe"] });
        // Vite's library build names its file after the format.
        const [written] = readdirSync(path.dirname(out));
        const text = readFileSync(path.join(path.dirname(out), written), "utf8");
        rmSync(app, { recursive: true });
        if (target === "node") {
          const printed = execFileSync(process.execPath, [path.join(path.dirname(out), written)], { cwd: path.dirname(out), encoding: "utf8", timeout: 60_000 });
          assert.deepEqual(JSON.parse(printed), want);
          return;
        }
        assert.doesNotMatch(text, /from "node:/, "a browser bundle imports Node's modules");
        if (!browser) return;
        writeFileSync(path.join(served, `${name}.mjs`), text);
        const page = await browser.newPage();
        await page.call("Page.navigate", { url: `${serverBase}/index.html` });
        await page.waitFor((m) => m.method === "Page.loadEventFired", "load event");
        assert.deepEqual(await page.evaluate(`import("/${name}.mjs").then(async () => {
          for (let i = 0; i < 400 && !globalThis.zelkcryptResult; i++) await new Promise((r) => setTimeout(r, 25));
          return globalThis.zelkcryptResult;
        })`), want);
      });
    }
  });
}
