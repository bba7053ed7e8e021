// The files outside C++ that list the text operations, held to the one table
// (service/text_algorithms.h): the PostgreSQL install script, a released file
// that no build may rewrite; the command's completions; the JavaScript
// package's names, rules and declarations; the Python module's stub; and the
// lists of the scripted tests, the benchmarks and the guides, which run or
// name every cipher or every export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "service/text_algorithms.h"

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

// The SQL suites' list of the text exports (name, direction, whether it takes
// a vector), on which they run every case, is the table's, in its order.
TEST(TableCopiesTest, SqlSuitesListEveryTextExportAsTheTableDoes) {
  const std::string text = ReadSource("tests/sql/exports.py");
  static const std::regex kEntry(R"re(\("(\w+)", "(enc|dec)", (True|False)\))re");
  std::vector<std::string> listed, expected;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kEntry);
       it != std::sregex_iterator(); ++it) {
    listed.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
  }
  for (const TextFunction& function : kTextFunctions) {
    expected.push_back(std::string(function.name) +
                       (function.direction == Direction::kEncrypt ? " enc " : " dec ") +
                       (function.takes_iv ? "True" : "False"));
  }
  EXPECT_EQ(listed, expected);
}

// The table's names in its order, and those of the algorithms with a vector.
std::vector<std::string> TableNames(bool with_vector_only = false) {
  std::vector<std::string> names;
  for (const TextAlgorithmInfo& row : kTextAlgorithms) {
    if (!with_vector_only || row.encrypt_iv_name != nullptr) names.emplace_back(row.name);
  }
  return names;
}

std::vector<std::string> Words(const std::string& text) {
  static const std::regex kWord("[A-Za-z0-9_]+");
  std::vector<std::string> words;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kWord);
       it != std::sregex_iterator(); ++it) {
    words.push_back(it->str());
  }
  return words;
}

// A file that names the cipher names in a list of its own. Files that other
// parts of the tree bring (the zsh and fish completions) may not be there
// yet; their cases are skipped, by name, until they are.
struct NameList {
  const char* path;
  // Its first group is the list; null for a file whose every list is a run
  // of quoted names (SpellsNoOtherListOfNames).
  const char* pattern;
  // generated is a marker that the build replaces with the table's names.
  const char* generated;
  // optional: the file may instead take the names from the library at run
  // time (the JavaScript core asks the WebAssembly core for its table).
  bool optional;
};

const NameList kNameLists[] = {
    {"js/src/core.js", R"(CIPHERS\s*=\s*(?:Object\.freeze\()?\[([^\]]*)\])", nullptr, true},
    {"js/zelkcrypt.d.ts", R"(export type CipherName = ([^;]*);)", "@CIPHER_NAMES@", false},
    {"python/zelkcrypt/_zelkcrypt.pyi", R"(_CipherName = Literal\[([^\]]*)\])", nullptr, false},
    {"cli/zelkcrypt.zsh", R"(ciphers=\(([^)]*)\))", nullptr, false},
    {"cli/zelkcrypt.fish", R"(set -l ciphers ([^\n]*))", nullptr, false},
    {"docs/python.md", R"(zelkcrypt\.CIPHERS == \(([^)]*)\))", nullptr, false},
    {"docs/command.md", R"(- Ciphers: ([^;]*);)", nullptr, false},
    {"docs/js.md", R"(one of `CIPHERS`: ([^.]*)\.)", nullptr, false},
    {"tests/python/test_text.py", R"(zelkcrypt\.CIPHERS, \(([^)]*)\))", nullptr, false},
    {"tests/python/support.py", R"(for _name in \(([^)]*)\):)", nullptr, false},
    {"tests/cli/cli_test.py", R"(\nCIPHERS = \(([^)]*)\))", nullptr, false},
    {"tests/cli/support.py", R"(for name in \(([^)]*)\):)", nullptr, false},
    {"tests/cli/manners_test.py", R"("zelkcrypt enc -c ", \{([^}]*)\})", nullptr, false},
    {"tests/js/page.test.mjs", nullptr, nullptr, false},
    {"tests/js/text.test.mjs", nullptr, nullptr, false},
    {"tests/package/debian11_test.sh", R"(for cipher in \(([^)]*)\):)", nullptr, false},
    {"bench/sql_postgresql.py", R"(CANCEL_CIPHERS = \(([^)]*)\))", nullptr, false},
    {"bench/sql_sqlite.py", R"(for cipher in \(([^)]*)\):)", nullptr, false},
};

void PrintTo(const NameList& list, std::ostream* out) {
  *out << list.path;
}

class NameListTest : public testing::TestWithParam<NameList> {
 protected:
  void SetUp() override {
    const std::string full = std::string(ZELKCRYPT_SOURCE_DIR) + "/" + GetParam().path;
    if (!std::filesystem::exists(full)) GTEST_SKIP() << GetParam().path << " is not in this tree";
    text_ = ReadSource(GetParam().path);
  }
  std::string text_;
};

// The file's list is the table's names in the table's order (the JavaScript
// core passes a name's position to the WebAssembly core as its algorithm).
TEST_P(NameListTest, ListsTheTablesNamesInItsOrder) {
  if (GetParam().pattern == nullptr) return;
  std::smatch match;
  if (!std::regex_search(text_, match, std::regex(GetParam().pattern))) {
    EXPECT_TRUE(GetParam().optional) << GetParam().path << " has no list of the cipher names";
    return;
  }
  const std::string list = match[1].str();
  if (GetParam().generated != nullptr && list == GetParam().generated) return;
  EXPECT_EQ(Words(list), TableNames()) << GetParam().path << ": " << list;
}

// Sorted is |names| in sorted order: a list that a test or a benchmark runs
// through may name the ciphers in any order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Nowhere else in the file are two or more names spelt as a list, in quotes,
// unless they are every name of the table or those of the algorithms without
// a vector pair: any other would be a copy that leaves out a row.
TEST_P(NameListTest, SpellsNoOtherListOfNames) {
  std::string name;
  std::vector<std::string> without_vector;
  for (const TextAlgorithmInfo& row : kTextAlgorithms) {
    name += std::string(name.empty() ? "" : "|") + std::string(row.name);
    if (row.encrypt_iv_name == nullptr) without_vector.emplace_back(row.name);
  }
  const std::string quoted = "[\"'](?:" + name + ")[\"']";
  const std::regex run(quoted + "(?:\\s*[,|]\\s*" + quoted + ")+");
  for (auto it = std::sregex_iterator(text_.begin(), text_.end(), run);
       it != std::sregex_iterator(); ++it) {
    const std::vector<std::string> names = Sorted(Words(it->str()));
    EXPECT_TRUE(names == Sorted(TableNames()) || names == Sorted(without_vector))
        << GetParam().path << ": " << it->str();
  }
}

// What the file says of the vector is said of the algorithms that have a
// vector pair: a name quoted before "only", and a rule that compares an
// algorithm's index with a number (JavaScript's iv rule) names that row.
TEST_P(NameListTest, SaysOfTheVectorWhatTheTableSays) {
  const std::vector<std::string> names = TableNames();
  const std::vector<std::string> with_vector = TableNames(true);
  static const std::regex kOnly(R"re("([A-Za-z0-9_]+)" only)re");
  for (auto it = std::sregex_iterator(text_.begin(), text_.end(), kOnly);
       it != std::sregex_iterator(); ++it) {
    const std::string n = (*it)[1].str();
    if (std::find(names.begin(), names.end(), n) == names.end()) continue;
    EXPECT_EQ(std::vector<std::string>{n}, with_vector) << GetParam().path << ": " << it->str();
  }
  static const std::regex kIndexRule(R"(\balgorithm\s*[!=]==?\s*([0-9]+))");
  for (auto it = std::sregex_iterator(text_.begin(), text_.end(), kIndexRule);
       it != std::sregex_iterator(); ++it) {
    const std::size_t index = std::stoul((*it)[1].str());
    ASSERT_LT(index, names.size()) << GetParam().path << ": " << it->str();
    EXPECT_EQ(std::vector<std::string>{names[index]}, with_vector)
        << GetParam().path << ": " << it->str();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NameListTest, testing::ValuesIn(kNameLists),
                         [](const testing::TestParamInfo<NameList>& param) {
                           std::string name;
                           for (const char c : std::string(param.param.path)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace zelkcrypt
