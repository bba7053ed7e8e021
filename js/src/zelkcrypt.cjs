"use strict";
// zelkcrypt for require(): the text functions and, in Node, the file
// functions. The same functions as the ES module.
const { api } = require("./internal.cjs");
const { encryptFile, decryptFile } = require("./files.cjs");

module.exports = {
  CIPHERS: api.CIPHERS,
  encryptText: api.encryptText,
  decryptText: api.decryptText,
  Cipher: api.Cipher,
  encryptFile,
  decryptFile,
};
