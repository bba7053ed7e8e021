// zelkcrypt as an ES module for browsers (and any other host without Node's
// modules), whole in one file: the core is inside, as Base64, so a bundler
// copies no file; it is compiled before the exports are ready. The file
// functions need Node and reject here.

/* @core */

const bytes = Uint8Array.from(atob(WASM_BASE64), (c) => c.charCodeAt(0));
const api = makeApi(await instantiate(bytes));

function needsNode() {
  return Promise.reject(new Error("zelkcrypt: encryptFile and decryptFile need Node"));
}

export const { CIPHERS, encryptText, decryptText, Cipher } = api;
export const encryptFile = needsNode;
export const decryptFile = needsNode;
