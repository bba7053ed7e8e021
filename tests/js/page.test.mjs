// The offline page in Debian's headless chromium, opened from file:// and
// from a static host: a text and a passphrase typed, a button clicked, the
// result read, for each cipher; decrypted bytes that are not text escaped;
// and no request but for the page's own two files. And the ES module in the
// browser, from the static host.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";

import { chromiumPath, launch } from "./chromium.mjs";
import { esm as z, hex, packageDir, readVectors } from "./support.mjs";

const T = { timeout: 120_000 };
const printable = (s) => /^([2-7][0-9a-f])*$/.test(s) && !/^(..)*7f/.test(s) && s !== "";
// One vector of each encrypting export without a vector value, printable.
const vectors = new Map();
for (const v of readVectors("exports.txt")) {
  const cipher = /^(blowfish|des3|des|aes)encstr$/.exec(v.section)?.[1];
  if (cipher && !vectors.has(cipher) && printable(v.Text) && printable(v.Passphrase)) {
    vectors.set(cipher, { text: Buffer.from(hex(v.Text)).toString(), passphrase: Buffer.from(hex(v.Passphrase)).toString(), out: v.Out });
  }
}

describe("the offline page in headless chromium", { skip: !existsSync(chromiumPath) && `no ${chromiumPath}` }, () => {
  let browser;
  let server;
  let serverUrl;
  let serverBase;
  before(async () => {
    browser = await launch();
    // A static host: the package folder, as it is.
    server = createServer((req, res) => {
      const file = path.join(packageDir, decodeURIComponent(new URL(req.url, "http://x").pathname));
      if (!file.startsWith(packageDir + path.sep) || !existsSync(file)) {
        res.writeHead(404).end();
        return;
      }
      const type = file.endsWith(".html") ? "text/html" : file.endsWith(".wasm") ? "application/wasm"
        : file.endsWith(".json") ? "application/json" : "text/javascript";
      res.writeHead(200, { "content-type": type });
      res.end(readFileSync(file));
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    serverBase = `http://127.0.0.1:${server.address().port}`;
    serverUrl = `${serverBase}/web/index.html`;
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });

  for (const where of ["file://", "a static host"]) {
    test(`from ${where}: every cipher, both ways, and no other request`, T, async () => {
      assert.equal(vectors.size, 4);
      const page = await browser.newPage();
      const url = where === "file://" ? pathToFileURL(path.join(packageDir, "web", "index.html")).href : serverUrl;
      await page.call("Page.navigate", { url });
      await page.waitFor((m) => m.method === "Page.loadEventFired", "load event");
      await page.evaluate(`new Promise((resolve, reject) => {
        const stop = Date.now() + 20000;
        (function poll() {
          if (document.body.dataset.ready === "1") resolve(true);
          else if (Date.now() > stop) reject(new Error(document.getElementById("status").textContent || "never ready"));
          else setTimeout(poll, 20);
        })();
      })`);

      const type = async (id, text) => {
        await page.evaluate(`(() => { const e = document.getElementById(${JSON.stringify(id)}); e.value = ""; e.focus(); })()`);
        if (text !== "") await page.call("Input.insertText", { text });
        assert.equal(await page.evaluate(`document.getElementById(${JSON.stringify(id)}).value`), text);
      };
      const click = async (id) => {
        const box = await page.evaluate(`(() => { const r = document.getElementById(${JSON.stringify(id)}).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()`);
        for (const type of ["mousePressed", "mouseReleased"]) {
          await page.call("Input.dispatchMouseEvent", { type, x: box[0], y: box[1], button: "left", clickCount: 1 });
        }
        return page.evaluate(`document.getElementById("output").textContent`);
      };
      const choose = (cipher) => page.evaluate(`(() => { const s = document.getElementById("cipher"); s.value = ${JSON.stringify(cipher)}; s.dispatchEvent(new Event("change")); return s.value; })()`);

      assert.equal(await page.evaluate(`document.getElementById("passphrase").type`), "password");
      for (const [cipher, v] of vectors) {
        assert.equal(await choose(cipher), cipher);
        await type("text", v.text);
        await type("passphrase", v.passphrase);
        assert.equal(await click("encrypt"), v.out, cipher);
        await type("text", v.out);
        assert.equal(await click("decrypt"), v.text, cipher);
        // Text beyond ASCII, and bytes that are not text, escaped.
        await type("text", "Grüße 🌍");
        assert.equal(await click("encrypt"), z.encryptText("Grüße 🌍", v.passphrase, cipher));
        const bytes = Uint8Array.of(0x41, 0x00, 0xff, 0x5c, 0x0a, 0xc3, 0xa9, 0xe2, 0x82);
        await type("text", z.encryptText(bytes, v.passphrase, cipher));
        assert.equal(await click("decrypt"), "A\\x00\\xff\\\\\né\\xe2\\x82", cipher);
      }
      // A passphrase with a zero byte is refused, and the page says so.
      await type("passphrase", "a\0b");
      assert.equal(await click("encrypt"), "");
      assert.match(await page.evaluate(`document.getElementById("status").textContent`), /zero byte/);

      const requests = page.events.filter((m) => m.method === "Network.requestWillBeSent").map((m) => m.params.request.url);
      const base = url.slice(0, url.lastIndexOf("/web/"));
      assert.deepEqual(requests.sort(), [`${base}/web/index.html`, `${base}/zelkcrypt.browser.js`].sort());
      const problems = page.events.filter((m) => m.method === "Runtime.exceptionThrown" ||
        (m.method === "Log.entryAdded" && m.params.entry.level === "error"));
      assert.deepEqual(problems.map((m) => JSON.stringify(m.params)), []);
      assert.deepEqual(await page.evaluate(`[localStorage.length, sessionStorage.length, document.cookie]`), [0, 0, ""]);
    });
  }

  const sourceTree = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
  const inPreset = path.resolve(packageDir) === path.join(sourceTree, "build/wasm/js/package");
  test("the page in the source tree, from file://, finds the script in the build",
       { ...T, skip: !inPreset && "the package under test is not the wasm preset's" }, async () => {
    const page = await browser.newPage();
    const source = path.join(sourceTree, "web/index.html");
    await page.call("Page.navigate", { url: pathToFileURL(source).href });
    await page.waitFor((m) => m.method === "Page.loadEventFired", "load event");
    const [cipher, v] = [...vectors][0];
    const out = await page.evaluate(`new Promise((resolve, reject) => {
      const stop = Date.now() + 20000;
      (function poll() {
        if (document.body.dataset.ready === "1") {
          document.getElementById("cipher").value = ${JSON.stringify(cipher)};
          document.getElementById("text").value = ${JSON.stringify(v.text)};
          document.getElementById("passphrase").value = ${JSON.stringify(v.passphrase)};
          document.getElementById("encrypt").click();
          resolve(document.getElementById("output").textContent);
        } else if (Date.now() > stop) reject(new Error(document.getElementById("status").textContent || "never ready"));
        else setTimeout(poll, 20);
      })();
    })`);
    assert.equal(out, v.out);
    const requests = page.events.filter((m) => m.method === "Network.requestWillBeSent").map((m) => m.params.request.url);
    assert.ok(requests.every((u) => u.startsWith("file:///")), requests.join(" "));
  });

  test("the browser's ES module from a static host: the core inside, the vectors' bytes", T, async () => {
    const page = await browser.newPage();
    await page.call("Page.navigate", { url: `${serverBase}/package.json` });
    await page.waitFor((m) => m.method === "Page.loadEventFired", "load event");
    const cases = [...vectors].map(([cipher, v]) => [cipher, v.text, v.passphrase]);
    const results = await page.evaluate(`import("/zelkcrypt.browser.mjs").then((z) =>
      ${JSON.stringify(cases)}.map(([c, t, p]) => [z.encryptText(t, p, c),
        new TextDecoder().decode(z.decryptText(z.encryptText(t, p, c), p, c))]))`);
    assert.deepEqual(results, [...vectors.values()].map((v) => [v.out, v.text]));
    // The browser's own favicon look-up aside (package.json is no page).
    const requests = page.events.filter((m) => m.method === "Network.requestWillBeSent")
      .map((m) => m.params.request.url).filter((u) => !u.endsWith("/favicon.ico"));
    assert.deepEqual(requests.sort(), ["/package.json", "/zelkcrypt.browser.mjs"].map((f) => serverBase + f));
  });
});
