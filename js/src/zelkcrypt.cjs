"use strict";
// zelkcrypt for require(): the text functions and, in Node, the file
// functions. The same functions as the ES module.
const { api, files } = require("./internal.cjs");

module.exports = {
  CIPHERS: api.CIPHERS,
  encryptText: api.encryptText,
  decryptText: api.decryptText,
  Cipher: api.Cipher,
  encryptFile: files.encryptFile,
  decryptFile: files.decryptFile,
};
