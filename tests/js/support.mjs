// What the package's suites share: the package under test, the vector
// files every suite reads, and small helpers.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

export const packageDir = process.env.ZELKCRYPT_JS_PACKAGE;
const vectorsDir = process.env.ZELKCRYPT_VECTORS;
if (!packageDir || !vectorsDir) {
  throw new Error("ZELKCRYPT_JS_PACKAGE and ZELKCRYPT_VECTORS name the package and tests/vectors");
}

export const esm = await import(path.join(packageDir, "zelkcrypt.mjs"));
export const cjs = createRequire(import.meta.url)(path.join(packageDir, "zelkcrypt.cjs"));

// readVectors reads a vector file: "[name]" sections of records, each a run
// of "Key = value" lines, returned as {section, Key: value, ...}.
export function readVectors(name) {
  const records = [];
  let section = null;
  let record = null;
  for (const raw of readFileSync(path.join(vectorsDir, name), "utf8").split("\n")) {
    const line = raw.trim();
    if (line.startsWith("#")) continue;
    if (line === "") {
      record = null;
      continue;
    }
    const header = /^\[(.+)\]$/.exec(line);
    if (header) {
      section = header[1];
      record = null;
      continue;
    }
    const m = /^(\w+)\s*=\s*(.*)$/.exec(line);
    if (!m) throw new Error(`${name}: cannot read ${JSON.stringify(raw)}`);
    if (!record) {
      record = { section };
      records.push(record);
    }
    record[m[1]] = m[2];
  }
  return records;
}

export const hex = (s) => Uint8Array.from(Buffer.from(s, "hex"));
export const bytesOf = (s) => new TextEncoder().encode(s);
