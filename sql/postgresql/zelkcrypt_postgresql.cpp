// The PostgreSQL extension: the ten text functions, and a bytea form of each
// decrypting one, over the library's ciphers. Each call site keeps its keyed
// cipher in fn_extra while the passphrase stays the same.
//
// The server reports errors by a long jump, which skips C++ destructors: no
// C++ object is alive where a server function may raise, and no C++
// exception leaves the computation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/wiped_string.h"
#include "library/text_operation.h"
#include "sql/sql_arguments.h"

// The server looks up the module's magic block and the functions' info
// records by name; the rest of the module stays hidden.
#define PGDLLEXPORT __attribute__((visibility("default")))
extern "C" {
#include "postgres.h"
// Included after postgres.h, as the server's headers require.
#include "fmgr.h"
#include "mb/pg_wchar.h"
#include "utils/memutils.h"

PG_MODULE_MAGIC;
}

namespace zelkcrypt::sql {
namespace {

// CallSite is what fn_extra holds: the keyed cipher of one call site. It
// lives in the function's memory context and is destroyed, wiping the key
// and the passphrase, when that context is reset or deleted.
struct CallSite {
  std::unique_ptr<KeyedTextCipher> cipher;
  MemoryContextCallback on_reset;
};

void DropCallSite(void* site) {
  std::destroy_at(static_cast<CallSite*>(site));
}

// CallSiteOf returns the call site's CallSite, making it on the first call.
// May raise (out of memory) before any C++ object is made.
CallSite& CallSiteOf(FunctionCallInfo fcinfo) {
  FmgrInfo& info = *fcinfo->flinfo;
  if (info.fn_extra == nullptr) {
    auto* site = std::construct_at(
        static_cast<CallSite*>(MemoryContextAlloc(info.fn_mcxt, sizeof(CallSite))));
    site->on_reset.func = DropCallSite;
    site->on_reset.arg = site;
    MemoryContextRegisterResetCallback(info.fn_mcxt, &site->on_reset);
    info.fn_extra = site;
  }
  return *static_cast<CallSite*>(info.fn_extra);
}

enum class Result : std::uint8_t { kText, kBytea };
enum class Outcome : std::uint8_t { kDone, kNotText, kTooLong, kNoMemory };

struct Computed {
  Outcome outcome = Outcome::kNoMemory;
  varlena* value = nullptr;
  int valid_bytes = 0;  // for kNotText: the bytes before the first bad one
};

// Package copies |bytes| into a new varlena of the current memory context,
// after checking, for a text result, that they are valid in the database
// encoding. Allocates without raising.
Computed Package(std::string_view bytes, bool check_text) noexcept {
  Computed c;
  if (bytes.size() > MaxAllocSize - VARHDRSZ) {
    c.outcome = Outcome::kTooLong;
    return c;
  }
  const int len = static_cast<int>(bytes.size());
  if (check_text) {
    c.valid_bytes = pg_encoding_verifymbstr(GetDatabaseEncoding(), bytes.data(), len);
    if (c.valid_bytes != len) {
      c.outcome = Outcome::kNotText;
      return c;
    }
  }
  auto* value = static_cast<varlena*>(palloc_extended(VARHDRSZ + bytes.size(), MCXT_ALLOC_NO_OOM));
  if (value == nullptr) return c;
  SET_VARSIZE(value, VARHDRSZ + len);
  std::memcpy(VARDATA(value), bytes.data(), bytes.size());
  c.value = value;
  c.outcome = Outcome::kDone;
  return c;
}

// Compute runs |function| with the call site's cipher, keying it when the
// passphrase is new. Every C++ object it makes is gone when it returns.
Computed Compute(CallSite& site, const TextFunction& function, std::string_view text,
                 std::string_view passphrase, std::uint32_t iv, Result result) noexcept {
  Computed c;
  try {
    if (!site.cipher) site.cipher = std::make_unique<KeyedTextCipher>(function);
    const WipedString bytes(site.cipher->Run(text, passphrase, iv));
    c = Package(bytes.view(), function.direction == Direction::kDecrypt && result == Result::kText);
  } catch (...) {
    // Key set-up and the text operations fail only when memory runs out.
  }
  return c;
}

std::string_view View(const text* value) {
  return {VARDATA_ANY(value), VARSIZE_ANY_EXHDR(value)};
}

// IndexOf is the place of the text export |name| in kTextFunctions.
constexpr std::size_t IndexOf(std::string_view name) {
  std::size_t i = 0;
  while (kTextFunctions[i].name != name) ++i;
  return i;
}

// RunTextFunction is the whole of one SQL function: the arguments, the
// computation, then the server's error for any failure.
template <std::size_t kIndex, Result kResult>
Datum RunTextFunction(FunctionCallInfo fcinfo) {
  const TextFunction& function = kTextFunctions[kIndex];
  const text* input = PG_GETARG_TEXT_PP(0);
  const text* passphrase = PG_GETARG_TEXT_PP(1);
  std::uint32_t iv = 0;
  if (function.takes_iv) {
    const std::optional<std::uint32_t> value = IvFromInteger(PG_GETARG_INT64(2));
    if (!value) {
      ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                      errmsg("%s: iv must lie from -2147483648 to 4294967295", function.name)));
    }
    iv = *value;
  }
  CallSite& site = CallSiteOf(fcinfo);
  const Computed c = Compute(site, function, View(input), View(passphrase), iv, kResult);
  switch (c.outcome) {
    case Outcome::kDone:
      break;
    case Outcome::kNotText:
      // The message names the place of the fault but never the bytes: they
      // are a decrypted secret, or what a wrong passphrase made of it.
      ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                      errmsg("%s: the decrypted bytes are not valid text in encoding \"%s\" "
                             "(first invalid byte at offset %d)",
                             function.name, GetDatabaseEncodingName(), c.valid_bytes),
                      errhint("A wrong passphrase gives such bytes; a plaintext that is not text "
                              "reads with %s_bytea.",
                              function.name)));
      break;
    case Outcome::kTooLong:
      ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                      errmsg("%s: the result would exceed the largest value", function.name)));
      break;
    case Outcome::kNoMemory:
      ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                      errdetail("%s could not complete.", function.name)));
      break;
  }
  PG_RETURN_POINTER(c.value);
}

}  // namespace
}  // namespace zelkcrypt::sql

// The entry points, named as in zelkcrypt--1.0.sql. Each binds one of the
// ten text functions and the type of its result.
#define ZELKCRYPT_ENTRY(symbol, export_name, result)                      \
  extern "C" {                                                            \
  PG_FUNCTION_INFO_V1(symbol);                                            \
  PGDLLEXPORT Datum symbol(PG_FUNCTION_ARGS) {                            \
    using namespace zelkcrypt::sql;                                       \
    return RunTextFunction<IndexOf(export_name), Result::result>(fcinfo); \
  }                                                                       \
  }

ZELKCRYPT_ENTRY(blowfishencstr, "blowfishencstr", kText)
ZELKCRYPT_ENTRY(blowfishdecstr, "blowfishdecstr", kText)
ZELKCRYPT_ENTRY(blowfishdecstr_bytea, "blowfishdecstr", kBytea)
ZELKCRYPT_ENTRY(blowfishencstriv, "blowfishencstriv", kText)
ZELKCRYPT_ENTRY(blowfishdecstriv, "blowfishdecstriv", kText)
ZELKCRYPT_ENTRY(blowfishdecstriv_bytea, "blowfishdecstriv", kBytea)
ZELKCRYPT_ENTRY(desencstr, "desencstr", kText)
ZELKCRYPT_ENTRY(desdecstr, "desdecstr", kText)
ZELKCRYPT_ENTRY(desdecstr_bytea, "desdecstr", kBytea)
ZELKCRYPT_ENTRY(des3encstr, "des3encstr", kText)
ZELKCRYPT_ENTRY(des3decstr, "des3decstr", kText)
ZELKCRYPT_ENTRY(des3decstr_bytea, "des3decstr", kBytea)
ZELKCRYPT_ENTRY(aesencstr, "aesencstr", kText)
ZELKCRYPT_ENTRY(aesdecstr, "aesdecstr", kText)
ZELKCRYPT_ENTRY(aesdecstr_bytea, "aesdecstr", kBytea)
