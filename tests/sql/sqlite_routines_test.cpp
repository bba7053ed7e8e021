// The SQLite extension loaded by a library whose routine table it is handed,
// as SQLite's loader hands it: a library of 3.41 or later has
// sqlite3_is_interrupted right after 3.40's last routine, and the module
// takes it from there whatever sqlite3ext.h it was built with, even where no
// symbol of that library can be looked up (one linked into its program).
// Debian 12's SQLite is 3.40, so the table here is a stand-in with the
// routines the module calls.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3ext.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// The table as a library of 3.41 or later lays it out, up to the routine
// the module looks for.
struct RoutinesFrom341 {
  sqlite3_api_routines up_to_340;
  int (*is_interrupted)(sqlite3*);
};
static_assert(offsetof(RoutinesFrom341, is_interrupted) == sizeof(sqlite3_api_routines));

struct Value {
  int type;
  std::string bytes;
};

struct Context {
  void* user_data = nullptr;
  int error_code = 0;
  std::string error;
  std::size_t text_size = 0;
  bool text = false;
};

int version = 0;
int interrupt_checks = 0;
void (*function)(sqlite3_context*, int, sqlite3_value**) = nullptr;
void* function_data = nullptr;

Value* AsValue(sqlite3_value* v) {
  return reinterpret_cast<Value*>(v);
}
Context* AsContext(sqlite3_context* c) {
  return reinterpret_cast<Context*>(c);
}

RoutinesFrom341 MakeRoutines() {
  RoutinesFrom341 r{};
  sqlite3_api_routines& api = r.up_to_340;
  api.libversion_number = [] { return version; };
  api.create_function_v2 = [](sqlite3*, const char* name, int, int, void* data,
                              void (*f)(sqlite3_context*, int, sqlite3_value**),
                              void (*)(sqlite3_context*, int, sqlite3_value**),
                              void (*)(sqlite3_context*), void (*)(void*)) {
    if (std::strcmp(name, "des3encstr") == 0) {
      function = f;
      function_data = data;
    }
    return SQLITE_OK;
  };
  api.user_data = [](sqlite3_context* c) { return AsContext(c)->user_data; };
  api.context_db_handle = [](sqlite3_context*) { return reinterpret_cast<sqlite3*>(&version); };
  api.value_type = [](sqlite3_value* v) { return AsValue(v)->type; };
  api.value_text = [](sqlite3_value* v) {
    return reinterpret_cast<const unsigned char*>(AsValue(v)->bytes.c_str());
  };
  api.value_blob = [](sqlite3_value* v) -> const void* { return AsValue(v)->bytes.data(); };
  api.value_bytes = [](sqlite3_value* v) { return static_cast<int>(AsValue(v)->bytes.size()); };
  api.get_auxdata = [](sqlite3_context*, int) -> void* { return nullptr; };
  api.set_auxdata = [](sqlite3_context*, int, void* data, void (*drop)(void*)) { drop(data); };
  api.result_text64 = [](sqlite3_context* c, const char*, sqlite3_uint64 size, void (*)(void*),
                         unsigned char) {
    AsContext(c)->text = true;
    AsContext(c)->text_size = size;
  };
  api.result_error_code = [](sqlite3_context* c, int code) { AsContext(c)->error_code = code; };
  api.result_error = [](sqlite3_context* c, const char* message, int) {
    AsContext(c)->error = message;
  };
  api.result_error_nomem = [](sqlite3_context* c) { AsContext(c)->error = "nomem"; };
  r.is_interrupted = [](sqlite3*) {
    ++interrupt_checks;
    return 1;  // an interrupt is waiting from the start
  };
  return r;
}

TEST(SqliteRoutines, TheInterruptCheckComesFromTheTableOf341AndLater) {
  void* module = dlopen(ZELKCRYPT_SQLITE_EXTENSION, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Init = int (*)(sqlite3*, char**, const sqlite3_api_routines*);
  const auto init = reinterpret_cast<Init>(dlsym(module, "sqlite3_zelkcrypt_init"));
  ASSERT_NE(init, nullptr);

  const RoutinesFrom341 routines = MakeRoutines();
  const std::size_t text_size = 1 << 20;  // many pieces
  const struct {
    int version;
    bool interrupted;
  } cases[] = {{3040001, false}, {3041000, true}, {3053002, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    version = c.version;
    interrupt_checks = 0;
    function = nullptr;
    ASSERT_EQ(init(nullptr, nullptr, &routines.up_to_340), SQLITE_OK);
    ASSERT_NE(function, nullptr);
    Value text{SQLITE_BLOB, std::string(text_size, 'x')};
    Value passphrase{SQLITE_TEXT, "pw"};
    sqlite3_value* args[] = {reinterpret_cast<sqlite3_value*>(&text),
                             reinterpret_cast<sqlite3_value*>(&passphrase)};
    Context context;
    context.user_data = function_data;
    function(reinterpret_cast<sqlite3_context*>(&context), 2, args);
    EXPECT_EQ(context.error, "");
    if (c.interrupted) {
      EXPECT_EQ(context.error_code, SQLITE_INTERRUPT);
      EXPECT_FALSE(context.text);
      EXPECT_EQ(interrupt_checks, 1);
    } else {
      // Before 3.41 there is nothing to ask: the call runs whole.
      EXPECT_EQ(context.error_code, 0);
      EXPECT_TRUE(context.text);
      EXPECT_EQ(context.text_size, (text_size + 2) / 3 * 4);
      EXPECT_EQ(interrupt_checks, 0);
    }
  }
  dlclose(module);
}

}  // namespace
