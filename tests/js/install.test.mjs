// The packed package (dist/zelkcrypt-<version>.tgz, or one packed here from
// the build with the same npm pack) installed into an empty folder by the
// install line of docs/js.md with npm offline, then used from there as an ES module and with
// require: the text functions, a file job (its worker thread loads the
// installed core) and the types file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";

import { packageDir } from "./support.mjs";

const docs = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../docs/js.md");
const root = mkdtempSync(path.join(tmpdir(), "zelkcrypt-npm-"));
after(() => rmSync(root, { recursive: true, force: true }));
// npm's own cache and settings stay in the test's folder.
const npmEnv = { ...process.env, npm_config_cache: path.join(root, "cache"), npm_config_userconfig: path.join(root, "npmrc"),
                 npm_config_update_notifier: "false", npm_config_fund: "false", npm_config_audit: "false" };
const npm = (args, cwd) => execFileSync("npm", args, { cwd, env: npmEnv, encoding: "utf8", timeout: 120_000 });

test("installed from its tarball, offline, into an empty folder", { timeout: 240_000 }, () => {
  let tarball = process.env.ZELKCRYPT_JS_TARBALL;
  if (!tarball) {
    const packed = path.join(root, "packed");
    mkdirSync(packed);
    npm(["pack", "--silent", "--pack-destination", packed, packageDir], root);
  }
  tarball ??= path.join(root, "packed", readdirSync(path.join(root, "packed")).find((f) => f.endsWith(".tgz")));
  const listing = execFileSync("tar", ["tzf", tarball], { encoding: "utf8" }).split("\n").filter(Boolean).sort();
  assert.deepEqual(listing, ["LICENSE", "README.md", "internal.cjs", "package.json",
    "web/index.html", "zelkcrypt.browser.js", "zelkcrypt.browser.mjs", "zelkcrypt.cjs", "zelkcrypt.d.cts", "zelkcrypt.d.ts", "zelkcrypt.mjs",
    "zelkcrypt.wasm"].map((f) => `package/${f}`));

  const app = path.join(root, "app");
  mkdirSync(app);
  writeFileSync(path.join(app, "package.json"), JSON.stringify({ name: "app", version: "1.0.0", private: true }));
  // The install line of docs/js.md (js-npm-install), as it stands, beside
  // the tarball; npm is kept offline through its environment.
  const install = /<!-- js-npm-install -->\n```sh\n(.*?)```/s.exec(readFileSync(docs, "utf8"))[1];
  copyFileSync(tarball, path.join(app, path.basename(tarball)));
  execFileSync("sh", ["-ec", install], { cwd: app, env: { ...npmEnv, npm_config_offline: "true" }, timeout: 120_000 });
  const manifest = JSON.parse(readFileSync(path.join(app, "node_modules", "zelkcrypt", "package.json"), "utf8"));
  assert.equal(manifest.license, "MIT");
  assert.equal(manifest.dependencies, undefined);
  assert.equal(manifest.scripts, undefined);

  // blowfishencstr("Hello, World!", "") from the vector file.
  const expected = "qwRWj79RGAB/JRy3XQ==";
  const script = (load) => `${load}
    const fs = require("node:fs");
    const out = z.encryptText("Hello, World!", "", "blowfish");
    fs.writeFileSync("plain", "file bytes");
    z.encryptFile("plain", "cipher", "pw")
      .then(() => z.decryptFile("cipher", "back", "pw"))
      .then(() => console.log(JSON.stringify([out, fs.readFileSync("back", "utf8"), fs.statSync("cipher").size])));`;
  const run = (args) => JSON.parse(execFileSync(process.execPath, args, { cwd: app, encoding: "utf8", timeout: 60_000 }));
  const want = [expected, "file bytes", 10];
  assert.deepEqual(run(["--input-type=commonjs", "-e", script('const z = require("zelkcrypt");')]), want);
  writeFileSync(path.join(app, "esm.mjs"),
    script('import * as z from "zelkcrypt"; import { createRequire } from "node:module"; const require = createRequire(import.meta.url);'));
  assert.deepEqual(run(["esm.mjs"]), want);
});
