// The host's calls of the core's file job, imports from the module "env" of
// the standalone .wasm: the package's JavaScript gives them (wasmImports in
// js/src/core.js). Listed here so that the link knows them.
mergeInto(LibraryManager.library, {
  zk_host_read: function (out, len) {},
  zk_host_write: function (data, len) {},
  zk_host_chunk: function (want, got, done) {},
});
