// The offline page in Debian's headless chromium, opened from file:// and
// from a static host: a text and a passphrase typed, a button clicked, the
// result read, for each cipher; decrypted bytes that are not text escaped,
// and characters that would reorder or hide the result; wrapped Base64; and
// no request but for the page's own two files. Its policy allows no inline
// code but its own two blocks, by their digests. And the ES module in the
// browser, from the static host.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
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

const pageSource = readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "../../web/index.html"), "utf8");

test("the page's policy allows no inline code but its own script and style, by digest", () => {
  const policy = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(pageSource)?.[1];
  assert.ok(policy, "no policy");
  assert.doesNotMatch(policy, /'unsafe-(inline|eval|hashes)'/);
  const directives = Object.fromEntries(policy.split(";").map((d) => d.trim().split(/\s+/))
    .map(([name, ...values]) => [name, values]));
  const digests = (tag) => [...pageSource.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, "g"))]
    .map((m) => `'sha256-${createHash("sha256").update(m[1]).digest("base64")}'`);
  // A changed block needs its new digest here, or the browser will not run it.
  assert.deepEqual(directives["script-src"], ["'self'", ...digests("script"), "'wasm-unsafe-eval'"]);
  assert.deepEqual(directives["style-src"], digests("style"));
  assert.deepEqual(directives["default-src"], ["'none'"]);
  // Handlers in attributes would need 'unsafe-inline' (or be blocked).
  assert.doesNotMatch(pageSource, /\son[a-z]+\s*=/i);
});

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
  const open = async (url) => {
    const page = await browser.newPage();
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
    return page;
  };
  const pageUrl = () => pathToFileURL(path.join(packageDir, "web", "index.html")).href;

  for (const where of ["file://", "a static host"]) {
    test(`from ${where}: every cipher, both ways, and no other request`, T, async () => {
      assert.equal(vectors.size, 4);
      const url = where === "file://" ? pageUrl() : serverUrl;
      const page = await open(url);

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

  // Decrypting through the page's own fields: the text set as a paste would
  // set it (line breaks included), the result read back.
  const decryptIn = (page, text, passphrase, cipher) => page.evaluate(`(() => {
    document.getElementById("cipher").value = ${JSON.stringify(cipher)};
    document.getElementById("text").value = ${JSON.stringify(text)};
    document.getElementById("passphrase").value = ${JSON.stringify(passphrase)};
    document.getElementById("decrypt").click();
    return [document.getElementById("output").textContent, document.getElementById("status").textContent];
  })()`);

  test("Base64 wrapped by mail or an editor decrypts as the library does without the breaks", T, async () => {
    const page = await open(pageUrl());
    const plain = "A line of text long enough to wrap over several lines of Base64, twice over: ".repeat(4);
    for (const cipher of ["aes", "blowfish", "des", "des3"]) {
      const b64 = z.encryptText(plain, "pw", cipher);
      const lines = b64.match(/.{1,76}/g);
      const wrappings = {
        "CRLF at 76": lines.join("\r\n"),
        "LF at 76, a final break": lines.join("\n") + "\n",
        "spaces and tabs around": `  \t${b64.slice(0, 10)} ${b64.slice(10, 30)}\t${b64.slice(30)} \n`,
        "indented lines": lines.map((l) => "    " + l).join("\n"),
        "no-break spaces and vertical tabs": lines.join("\u00a0\v"),
        "line separators, a byte-order mark first": "\ufeff" + lines.join("\u2028"),
      };
      for (const [how, text] of Object.entries(wrappings)) {
        assert.deepEqual(await decryptIn(page, text, "pw", cipher), [plain, ""], `${cipher}, ${how}`);
      }
    }
  });

  test("characters that reorder or hide the result are shown escaped; joiners and marks are kept", T, async () => {
    const page = await open(pageUrl());
    const cases = [
      // A right-to-left override makes the name read "invoiceexe.png".
      ["invoice\u202Egnp.exe", "invoice\\xe2\\x80\\xaegnp.exe"],
      ["a\u2066b\u2069c", "a\\xe2\\x81\\xa6b\\xe2\\x81\\xa9c"],
      ["left\u200Fmark\u061C", "left\\xe2\\x80\\x8fmark\\xd8\\x9c"],
      ["zero\u200Bwidth\uFEFF", "zero\\xe2\\x80\\x8bwidth\\xef\\xbb\\xbf"],
      ["soft\u00ADhyphen", "soft\\xc2\\xadhyphen"],
      ["line\u2028para\u2029", "line\\xe2\\x80\\xa8para\\xe2\\x80\\xa9"],
      // A tag character, invisible, can carry text no one sees.
      ["tag\u{E0041}", "tag\\xf3\\xa0\\x81\\x81"],
      ["\u0085next line", "\\xc2\\x85next line"],
      // Shown as they are: joined emoji, Persian with its non-joiner, a
      // combining accent, text beyond the first plane.
      ["👩\u200D💻 می\u200Cخواهم e\u0301 𝄞", "👩\u200D💻 می\u200Cخواهم e\u0301 𝄞"],
    ];
    for (const [plain, shown] of cases) {
      const [out, problem] = await decryptIn(page, z.encryptText(plain, "pw", "aes"), "pw", "aes");
      assert.equal(problem, "");
      assert.equal(out, shown, JSON.stringify(plain));
    }
  });

  test("a long result of text and bytes mixed is shown whole, each part as it is shown alone", T, async () => {
    const page = await open(pageUrl());
    // Pieces whose display is known, repeated past the display's 8192-unit
    // steps at every offset: a pair of surrogates or an escape never splits.
    const pieces = [
      [Buffer.from("plain text "), "plain text "],
      [Buffer.from("😀"), "😀"],
      [Buffer.from("é"), "é"],
      [Buffer.from([0xff]), "\\xff"],
      [Buffer.from([0xe2, 0x82]), "\\xe2\\x82"],
      [Buffer.from("\u202E"), "\\xe2\\x80\\xae"],
      [Buffer.from("\\"), "\\\\"],
      [Buffer.from("\n"), "\n"],
    ];
    const bytes = [];
    let shown = "";
    for (let i = 0; shown.length < 300_000; i++) {
      const [b, s] = pieces[(i * 7 + (i >> 3)) % pieces.length];
      bytes.push(b);
      shown += s;
    }
    const [out, problem] = await decryptIn(page, z.encryptText(Buffer.concat(bytes), "pw", "blowfish"), "pw", "blowfish");
    assert.equal(problem, "");
    assert.equal(out.length, shown.length);
    assert.ok(out === shown, "the long result differs from its pieces' display");
  });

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
