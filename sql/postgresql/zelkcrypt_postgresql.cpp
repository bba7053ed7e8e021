// The PostgreSQL extension: the ten text functions, and a bytea form of each
// decrypting one, over the library's ciphers. Each call site keeps its keyed
// cipher in fn_extra while the passphrase stays the same.
//
// The server reports errors, and takes a cancel, by a long jump, which skips
// C++ destructors: no C++ object with a destructor is alive where a server
// function may raise, and no C++ exception leaves the computation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "erasure/wipe.h"
#include "service/text_algorithms.h"
#include "service/text_job.h"
#include "service/text_operation.h"
#include "sql/sql_arguments.h"

// The server looks up the module's magic block and the functions' info
// records by name; the rest of the module stays hidden.
#define PGDLLEXPORT __attribute__((visibility("default")))
extern "C" {
#include "postgres.h"
// Included after postgres.h, as the server's headers require.
#include "fmgr.h"
#include "mb/pg_wchar.h"
#include "miscadmin.h"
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

// The benchmark builds a twin of the module with pieces larger than any text,
// which runs every call whole, with no check: the functions as they were
// before they took interrupts.
#ifdef ZELKCRYPT_PG_WHOLE_CALLS
constexpr std::size_t kBytesPerPiece = std::size_t{3} << 29;
#else
constexpr std::size_t kBytesPerPiece = TextPieces::kBytesPerPiece;
#endif

// Begin returns the call site's cipher (made on the first call), keyed for
// |passphrase|, or null when memory ran out. Every C++ object it makes is
// the call site's or gone when it returns.
BlockCipher* Begin(CallSite& site, const TextFunction& function,
                   std::string_view passphrase) noexcept {
  try {
    if (!site.cipher) site.cipher = std::make_unique<KeyedTextCipher>(function);
    return &site.cipher->KeyedFor(passphrase);
  } catch (...) {
    // Key set-up fails only when memory runs out.
    return nullptr;
  }
}

// Forget destroys the call site's cipher, which wipes its key and its copy
// of the passphrase.
void Forget(CallSite& site) noexcept {
  site.cipher.reset();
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

[[noreturn]] void RaiseNoMemory(const TextFunction& function) {
  ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                  errdetail("%s could not complete.", function.name)));
  pg_unreachable();
}

// RunTextFunction is the whole of one SQL function: the arguments, the
// computation into the result, then the server's error for any failure.
//
// A long text is computed in pieces with a check for interrupts between
// two: a cancel or a statement timeout raises there, and the error leaves by
// a long jump through this frame. That skips no destructor: every object
// here is a pointer, a number, a reference or a TextPieces, all trivially
// destructible, and Begin and Step have ended, with all their C++ objects,
// before a check runs. On that way out the handler wipes the part of the
// result written so far (for a decryption, plaintext), never the pages not
// yet reached, and forgets the keyed cipher, then lets the error go on. What
// the handler reads is either unchanged after PG_TRY or volatile.
template <std::size_t kIndex, Result kResult>
Datum RunTextFunction(FunctionCallInfo fcinfo) {
  const TextFunction& function = kTextFunctions[kIndex];
  const std::string_view input = View(PG_GETARG_TEXT_PP(0));
  const std::string_view passphrase = View(PG_GETARG_TEXT_PP(1));
  std::uint32_t iv = 0;
  if (function.takes_iv) {
    const std::optional<std::uint32_t> value = IvFromInteger(PG_GETARG_INT64(2));
    if (!value) {
      ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                      errmsg("%s: iv must lie from -2147483648 to 4294967295", function.name)));
    }
    iv = *value;
  }
  const std::size_t capacity = TextResultCapacity(function.direction, input.size());
  if (capacity > MaxAllocSize - VARHDRSZ) {
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("%s: the result would exceed the largest value", function.name)));
  }
  CallSite& site = CallSiteOf(fcinfo);
  auto* const result =
      static_cast<varlena*>(palloc_extended(VARHDRSZ + capacity, MCXT_ALLOC_NO_OOM));
  if (result == nullptr) RaiseNoMemory(function);
  BlockCipher* const cipher = Begin(site, function, passphrase);
  if (cipher == nullptr) {
    pfree(result);
    RaiseNoMemory(function);
  }
  TextPieces pieces(*cipher, function.direction, input, site.cipher->Iv(iv), VARDATA(result),
                    kBytesPerPiece);
  // A text of one piece, as most rows are, is done before any check: it
  // sets no jump buffer.
  if (pieces.Step()) {
    // The count of bytes written when a check raises: the handler wipes
    // those. Volatile, since it changes after the jump buffer is set.
    volatile std::size_t written = pieces.written();
    PG_TRY();
    {
      do {
        written = pieces.written();
        CHECK_FOR_INTERRUPTS();
      } while (pieces.Step());
    }
    PG_CATCH();
    {
      SecureFill(VARDATA(result), 0, written);
      Forget(site);
      PG_RE_THROW();
    }
    PG_END_TRY();
  }
  const int size = static_cast<int>(pieces.written());
  if (function.direction == Direction::kDecrypt && kResult == Result::kText) {
    const int valid_bytes = pg_encoding_verifymbstr(GetDatabaseEncoding(), VARDATA(result), size);
    if (valid_bytes != size) {
      SecureFill(VARDATA(result), 0, pieces.written());
      pfree(result);
      // The message names the place of the fault but never the bytes: they
      // are a decrypted secret, or what a wrong passphrase made of it.
      ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                      errmsg("%s: the decrypted bytes are not valid text in encoding \"%s\" "
                             "(first invalid byte at offset %d)",
                             function.name, GetDatabaseEncodingName(), valid_bytes),
                      errhint("A wrong passphrase gives such bytes; a plaintext that is not text "
                              "reads with %s_bytea.",
                              function.name)));
    }
  }
  SET_VARSIZE(result, VARHDRSZ + size);
  PG_RETURN_POINTER(result);
}

}  // namespace
}  // namespace zelkcrypt::sql

// The entry points, named as in zelkcrypt--1.0.sql: for every text export of
// the table one of its name, and for a decrypting one a twin that returns
// bytea. They take the exports' own names, so this file reads the table
// from service/text_algorithms.h and never sees exports/text_exports.h's
// declarations of the C exports. tests/table_copies_test.cpp holds the
// install script to the same list.
#define ZELKCRYPT_ENTRY(symbol, export_name, result)                      \
  extern "C" {                                                            \
  PG_FUNCTION_INFO_V1(symbol);                                            \
  PGDLLEXPORT Datum symbol(PG_FUNCTION_ARGS) {                            \
    using namespace zelkcrypt::sql;                                       \
    return RunTextFunction<IndexOf(export_name), Result::result>(fcinfo); \
  }                                                                       \
  }
#define ZELKCRYPT_PAIR_ENTRIES(encrypt, decrypt) \
  ZELKCRYPT_ENTRY(encrypt, #encrypt, kText)      \
  ZELKCRYPT_ENTRY(decrypt, #decrypt, kText)      \
  ZELKCRYPT_ENTRY(decrypt##_bytea, #decrypt, kBytea)
#define ZELKCRYPT_ROW_ENTRIES(algorithm, name, cipher_class, encrypt, decrypt, vector) \
  ZELKCRYPT_PAIR_ENTRIES(encrypt, decrypt) vector
#define ZELKCRYPT_NO_ENTRIES()

ZELKCRYPT_TEXT_ALGORITHMS(ZELKCRYPT_ROW_ENTRIES, ZELKCRYPT_PAIR_ENTRIES, ZELKCRYPT_NO_ENTRIES)
