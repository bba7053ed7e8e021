// The SQLite extension: the ten text functions as deterministic SQL functions
// over the library's ciphers, each call site keeping its keyed cipher while
// the passphrase stays the same. Where the SQLite library in the process can
// tell that a statement was interrupted (sqlite3_is_interrupted, from 3.41),
// a long text runs in pieces and an interrupt ends it between two.
#include <sqlite3ext.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "erasure/wiped_string.h"
#include "service/text_operation.h"
#include "sql/sql_arguments.h"
#include "sql/sqlite/utf8.h"

SQLITE_EXTENSION_INIT1

namespace zelkcrypt::sql {
namespace {

// The argument whose auxiliary data holds the call site's keyed cipher:
// SQLite keeps it between rows while that argument is a constant or a bound
// parameter, and drops it otherwise.
constexpr int kPassphraseArgument = 1;

// Bytes reads a TEXT value as its UTF-8 bytes and any other value as
// SQLite's bytes of it (a BLOB as it stands). Null only where SQLite ran out
// of memory converting the value.
std::optional<std::string_view> Bytes(sqlite3_value* value) {
  const void* data = sqlite3_value_type(value) == SQLITE_BLOB ? sqlite3_value_blob(value)
                                                              : sqlite3_value_text(value);
  const int len = sqlite3_value_bytes(value);
  if (data == nullptr) {
    if (len != 0 || sqlite3_value_type(value) != SQLITE_BLOB) return std::nullopt;
    return std::string_view();
  }
  return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(len));
}

// IsInterrupted is the SQLite library's sqlite3_is_interrupted, or null where
// it has none.
using IsInterrupted = int (*)(sqlite3*);
std::atomic<IsInterrupted> is_interrupted{nullptr};

// FindIsInterrupted takes sqlite3_is_interrupted from the routines that the
// library which loads the module hands over, once that library is 3.41 or
// later: the module may be built against older headers (Debian 12's 3.40
// lacks it) and loaded by a newer library, linked into its program or not.
// SQLite only ever appends routines to that table, and 3.41 appended this one
// right after the last routine of 3.40, so it is read from there.
IsInterrupted FindIsInterrupted() {
  if (sqlite3_libversion_number() < 3041000) return nullptr;
#if SQLITE_VERSION_NUMBER >= 3041000
  return sqlite3_api->is_interrupted;
#else
  static_assert(SQLITE_VERSION_NUMBER >= 3040000,
                "the routine table must end with 3.40's routines, after which 3.41's follow");
  IsInterrupted found = nullptr;
  std::memcpy(&found, reinterpret_cast<const char*>(sqlite3_api) + sizeof(sqlite3_api_routines),
              sizeof found);
  return found;
#endif
}

// InterruptRequested is the text job's check between two pieces.
bool InterruptRequested(void* db) {
  return is_interrupted.load(std::memory_order_relaxed)(static_cast<sqlite3*>(db)) != 0;
}

void DropCipher(void* cipher) {
  std::unique_ptr<KeyedTextCipher>(static_cast<KeyedTextCipher*>(cipher));
}

// SetResult hands |result| to SQLite: TEXT for the encrypting functions and
// for decrypted UTF-8 text, BLOB for decrypted bytes that are not such text.
void SetResult(sqlite3_context* context, Direction direction, std::string_view result) {
  if (direction == Direction::kEncrypt || IsUtf8Text(result)) {
    sqlite3_result_text64(context, result.data(), result.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    sqlite3_result_blob64(context, result.data(), result.size(), SQLITE_TRANSIENT);
  }
}

// CallTextFunction is the whole of one SQL function call; the function is
// the TextFunction registered as its user data.
void CallTextFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto& function = *static_cast<const TextFunction*>(sqlite3_user_data(context));
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(context);
  }
  std::uint32_t iv = 0;
  if (function.takes_iv) {
    std::optional<std::uint32_t> value;
    if (sqlite3_value_numeric_type(argv[2]) == SQLITE_INTEGER) {
      value = IvFromInteger(sqlite3_value_int64(argv[2]));
    }
    if (!value) {
      std::string message = function.name;
      message += ": iv must be an integer from -2147483648 to 4294967295";
      return sqlite3_result_error(context, message.c_str(), -1);
    }
    iv = *value;
  }
  const std::optional<std::string_view> text = Bytes(argv[0]);
  const std::optional<std::string_view> passphrase = Bytes(argv[1]);
  if (!text || !passphrase) return sqlite3_result_error_nomem(context);
  if (passphrase->find('\0') != std::string_view::npos) {
    // The C functions, the DLL and the Python module take a passphrase up to
    // its first zero byte or refuse it: data keyed from the whole value
    // could be read by none of them.
    std::string message = function.name;
    message += ": passphrase must not contain a zero byte";
    return sqlite3_result_error(context, message.c_str(), -1);
  }
  TextStop stop;
  if (is_interrupted.load(std::memory_order_relaxed) != nullptr) {
    stop = {InterruptRequested, sqlite3_context_db_handle(context)};
  }

  try {
    auto* cipher = static_cast<KeyedTextCipher*>(sqlite3_get_auxdata(context, kPassphraseArgument));
    std::unique_ptr<KeyedTextCipher> fresh;
    if (cipher == nullptr) {
      fresh = std::make_unique<KeyedTextCipher>(function);
      cipher = fresh.get();
    }
    const WipedString result(cipher->Run(*text, *passphrase, iv, stop));
    SetResult(context, function.direction, result.view());
    // SQLite may drop the data inside this call: nothing uses it after.
    if (fresh) sqlite3_set_auxdata(context, kPassphraseArgument, fresh.release(), DropCipher);
  } catch (const TextStopped&) {
    // What the job wrote is wiped; the statement ends as interrupted.
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
  } catch (...) {
    // Key set-up and the text operations fail only when memory runs out.
    sqlite3_result_error_nomem(context);
  }
}

}  // namespace
}  // namespace zelkcrypt::sql

// sqlite3_zelkcrypt_init registers the ten functions on |db|: the names and
// arguments of the exports, deterministic and innocuous, so that indexes,
// generated columns and views may use them.
extern "C" __attribute__((visibility("default"))) int sqlite3_zelkcrypt_init(
    sqlite3* db, char** error_message, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  (void)error_message;
  zelkcrypt::sql::is_interrupted.store(zelkcrypt::sql::FindIsInterrupted());
  for (const zelkcrypt::TextFunction& function : zelkcrypt::kTextFunctions) {
    const int rc =
        sqlite3_create_function_v2(db, function.name, function.takes_iv ? 3 : 2,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   const_cast<zelkcrypt::TextFunction*>(&function),
                                   zelkcrypt::sql::CallTextFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}
