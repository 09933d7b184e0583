/*
 * Checks which options a command line yields and how their values are handed out. A table runs
 * whole lines through parseCommandLine, which passes over the program name first; the later tests
 * call parse with options alone. Lookups go through getString for the text and getInt for a
 * number, and both report by their result whether the name was found.
 */
#include "installer/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// As a UTF-8 continuation byte this value also occurs inside ordinary characters, so the parser
// may drop it only where a double quote follows.
constexpr unsigned char kEscape = 0xAC;

struct ParseCase {
  const char* title;
  std::string commandLine;  // a full command line, program name first
  // 0 for a line read to its end, -1 for a word that is no option, -2 for an unclosed quote. An
  // unclosed program name gives 0, because it takes up the whole line.
  int result;
  std::vector<std::pair<const char*, const char*>> present;  // name looked up, value expected
  // Names that must not be found, among them options standing after the point where the parse
  // ended.
  std::vector<const char*> absent;
};

TEST(CommandLine, ParsesTheCommandLineTable) {
  const std::string esc(1, static_cast<char>(kEscape));
  const std::vector<ParseCase> cases = {
      {"quoted program name with blanks, quoted bin", "\"C:\\Program Files\\kelo setup.exe\" -bin=\"c:\\pkg dir\\a.bin\"", 0,
       {{"bin", "c:\\pkg dir\\a.bin"}}, {"Files\\kelo"}},
      {"unquoted program name", "kelo-setup -gui=0", 0, {{"gui", "0"}}, {"kelo-setup"}},
      {"one or two hyphens", "p -gui=0 --quiet=1", 0, {{"gui", "0"}, {"quiet", "1"}}, {"-quiet"}},
      {"names ignore case", "p -DEBUG=1", 0, {{"debug", "1"}, {"Debug", "1"}}, {}},
      {"an option without a value is empty", "p -debug -gui=0", 0, {{"debug", ""}, {"gui", "0"}}, {}},
      {"blanks and several '=' before the value", "p -bin = =x -gui=2", 0, {{"bin", "x"}, {"gui", "2"}}, {}},
      {"escape byte before a quote in a quoted value", "p -uninstallApp=\"a" + esc + "\"b\" -gui=0", 0,
       {{"uninstallApp", "a\"b"}, {"gui", "0"}}, {}},
      {"an escape byte not before a quote is the value's own (UTF-8 of a euro sign and an i grave)",
       "p -uninstall=\"c:\\Kelo \xE2\x82" + esc + " Rend\xC3" + esc + "\\install.log\" -bin=\xE2\x82" + esc, 0,
       {{"uninstall", "c:\\Kelo \xE2\x82\xAC Rend\xC3\xAC\\install.log"}, {"bin", "\xE2\x82\xAC"}}, {}},
      {"a whole option in double quotes", "p \"-configFile=c:\\my dir\\k.ini\" -gui=0", 0,
       {{"configFile", "c:\\my dir\\k.ini"}, {"gui", "0"}}, {}},
      {"a whole option without a value in double quotes", "p \"-debug\" -gui=0", 0, {{"debug", ""}, {"gui", "0"}}, {}},
      {"a tab joins two options", "p -bin=a\t-gui=0", 0, {{"bin", "a\t-gui=0"}}, {"gui"}},
      {"a tab joins a name to the next option", "p -debug\t-gui=0 -quiet=1", 0, {{"debug\t-gui", "0"}, {"quiet", "1"}},
       {"gui", "debug"}},
      {"a stray word ends the parse, options before kept", "p -gui=0 stray -quiet=1", -1, {{"gui", "0"}}, {"quiet"}},
      {"an unclosed quote ends the parse, options before kept", "p -gui=0 -bin=\"c:\\a -quiet=1", -2, {{"gui", "0"}},
       {"bin", "quiet"}},
      {"an escaped quote does not close the value", "p -gui=0 -bin=\"a" + esc + "\"", -2, {{"gui", "0"}}, {"bin"}},
      {"an unclosed whole-option quote", "p -gui=0 \"-bin=a", -2, {{"gui", "0"}}, {"bin"}},
      {"nothing after the program name", "\"c:\\kelo setup.exe\"  ", 0, {}, {"gui"}},
      {"unclosed program name quote", "\"c:\\kelo -gui=0", 0, {}, {"gui"}},
      {"repeated names: the first wins", "p -gui=3 -gui=4", 0, {{"gui", "3"}}, {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.title);
    CommandLine line;
    EXPECT_EQ(line.parseCommandLine(c.commandLine.c_str(), kEscape), c.result);
    for (const auto& [name, value] : c.present) {
      const char* got = nullptr;
      ASSERT_TRUE(line.getString(name, &got)) << name;
      EXPECT_STREQ(got, value) << name;
    }
    // Only the presence matters here, so no place for the value is passed.
    for (const char* name : c.absent) EXPECT_FALSE(line.getString(name, nullptr)) << name;
  }
}

TEST(CommandLine, GetIntStopsAtTheFirstNonDigit) {
  CommandLine line;
  ASSERT_EQ(line.parse("-a=12x3 -b -c=x -d=007 -e=99999999999999", kEscape), 0);
  // Reading stops at the x of 12x3; no digits give 0, leading zeros stay decimal and a number too
  // large ends at the greatest int. "E" finds -e, as names ignore case.
  const std::vector<std::pair<const char*, int>> expected = {{"a", 12}, {"b", 0}, {"c", 0}, {"d", 7}, {"E", 2147483647}};
  for (const auto& [name, value] : expected) {
    // A start value that no case expects shows that getInt really stores the 0 of an option
    // without digits.
    int out = -5;
    EXPECT_TRUE(line.getInt(name, &out)) << name;
    EXPECT_EQ(out, value) << name;
  }
  int untouched = 42;
  EXPECT_FALSE(line.getInt("missing", &untouched));
  EXPECT_EQ(untouched, 42);
}

// SetupProgram::Settings keeps such pointers as plain const char*, so growing the option list must
// not move or free a value already handed out.
TEST(CommandLine, ValuesStayValidWhileMoreOptionsAreParsed) {
  CommandLine line;
  ASSERT_EQ(line.parse("-first=v", kEscape), 0);
  const char* first = nullptr;
  ASSERT_TRUE(line.getString("first", &first));
  std::string many;
  for (int i = 0; i < 300; ++i) many += "-o" + std::to_string(i) + "=" + std::to_string(i) + " ";
  ASSERT_EQ(line.parse(many.c_str(), kEscape), 0);
  EXPECT_STREQ(first, "v");
  int last = 0;
  EXPECT_TRUE(line.getInt("o299", &last));
  EXPECT_EQ(last, 299);
}

}  // namespace
