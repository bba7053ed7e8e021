// The files outside C++ that list the text operations, held to the one table
// (library/text_algorithms.h): the PostgreSQL install script, a released file
// that no build may rewrite, and the command's bash completion.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/text_algorithms.h"

namespace zelkcrypt {
namespace {

// Binary mode keeps line endings as stored, since the callers search for exact "\n" sequences. A
// file that does not open records a failure, yet the test goes on with an empty text.
std::string ReadSource(const std::string& relative_path) {
  std::ifstream file(std::string(ZELKCRYPT_SOURCE_DIR) + "/" + relative_path, std::ios::binary);
  EXPECT_TRUE(file) << relative_path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The result must equal the script's statement byte for byte, line break and indent included. The
// SQL name doubles as the C symbol.
std::string CreateFunction(const std::string& name, bool takes_iv, const char* result) {
  return "CREATE FUNCTION " + name + "(text text, passphrase text" +
         (takes_iv ? ", iv bigint" : "") + ") RETURNS " + result + "\n  AS 'MODULE_PATHNAME', '" +
         name + "' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;";
}

TEST(TableCopiesTest, InstallScriptDeclaresEveryTextFunctionAndABinaryTwinOfEachDecrypting) {
  std::vector<std::string> expected;
  // Order counts in the final comparison: table order, with each "_bytea" twin right after its
  // text function.
  for (const TextFunction& function : kTextFunctions) {
    expected.push_back(CreateFunction(function.name, function.takes_iv, "text"));
    if (function.direction == Direction::kDecrypt) {
      expected.push_back(
          CreateFunction(std::string(function.name) + "_bytea", function.takes_iv, "bytea"));
    }
  }
  const std::string script = ReadSource("sql/postgresql/zelkcrypt--1.0.sql");
  std::vector<std::string> declared;
  // Matching any CREATE at a line start, not just functions, makes an extra statement fail the
  // comparison.
  for (std::size_t at = script.find("\nCREATE "); at != std::string::npos;
       at = script.find("\nCREATE ", at + 1)) {
    // With the newline at 10 and the semicolon at 50, this takes 40 characters, 11 through 50,
    // semicolon included.
    declared.push_back(script.substr(at + 1, script.find(';', at) - at));
  }
  EXPECT_EQ(declared, expected);
}

TEST(TableCopiesTest, BashCompletionOffersTheTablesCipherNames) {
  const std::string completion = ReadSource("cli/zelkcrypt.bash");
  const std::string option = "-c | --cipher)\n      COMPREPLY=($(compgen -W \"";
  const std::size_t at = completion.find(option);
  ASSERT_NE(at, std::string::npos);
  // The names start just past the opening quote that ends |option|.
  const std::size_t names = at + option.size();
  EXPECT_EQ(completion.substr(names, completion.find('"', names) - names),
            TextAlgorithmList(" ", " "));
}

}  // namespace
}  // namespace zelkcrypt
