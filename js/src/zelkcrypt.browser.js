// zelkcrypt as a classic script, for pages opened from file:// (where a
// browser loads no module script and fetches no file): the WebAssembly core
// is inside this file. It sets globalThis.zelkcryptReady, a Promise of
// { CIPHERS, encryptText, decryptText, Cipher }.
(() => {
  "use strict";

  /* @core */

  const bytes = Uint8Array.from(atob(WASM_BASE64), (c) => c.charCodeAt(0));
  globalThis.zelkcryptReady = instantiate(bytes).then(makeApi);
})();
