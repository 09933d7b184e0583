/*
 * Checks how the engine stores named texts, writes them to a journal and puts them into other
 * texts in place of bracketed names. Each test fills a new engine through setVariable and reads it
 * back with getVariable, writeVariables or substituteVariables. The substitution cases share three
 * variables and differ in text, buffer size and expected result.
 */
#include "installer/wininstallengine.h"

#include "installer/logsink.h"

#include "installertestsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A negative result means an unknown name and leaves the buffer unset, so it must not be read
// then. The buffer holds 255 characters and the terminator, the longest value that is stored.
std::string valueOf(InstallEngine& engine, const char* name) {
  char value[256];
  return engine.getVariable(name, value, sizeof(value)) >= 0 ? value : "<unknown>";
}

TEST(VariableStore, SeparatorRunsCollapseInEveryValue) {
  WinInstallEngine engine;
  engine.setVariable("dir", "C:\\\\Program Files\\\\\\\\Kelo\\\\");
  engine.setVariable("web", "http://www.example.com//x");
  engine.setVariable("mixed", "a/\\b\\/c");
  EXPECT_EQ(valueOf(engine, "dir"), "C:\\Program Files\\Kelo\\");
  EXPECT_EQ(valueOf(engine, "web"), "http:/www.example.com/x");
  EXPECT_EQ(valueOf(engine, "mixed"), "a\\b/c");
}

TEST(VariableStore, ARewrittenSlotKeepsItsPlaceInTheJournal) {
  InstallerScratch scratch("installer-vars");
  WinInstallEngine engine;
  engine.setVariable("first", "1");
  engine.setVariable("second", "2");
  // Setting "first" again changes its value in place, so it is still written before "second".
  // "First" differs in letter case and takes a third slot.
  engine.setVariable("first", "one");
  engine.setVariable("First", "case counts");
  FileLogSink journal;
  journal.flags = 0;
  ASSERT_EQ(journal.openFile(scratch.path("journal").c_str(), 0), 0);
  EXPECT_EQ(engine.writeVariables(journal), 0);
  EXPECT_EQ(InstallerScratch::readFile(scratch.path("journal")),
            "NUMVARS\t3\r\nVAR\tfirst\tone\r\nVAR\tsecond\t2\r\nVAR\tFirst\tcase counts\r\n");
}

TEST(VariableStore, LongTextsAreCutAndSmallBuffersGetAPrefix) {
  WinInstallEngine engine;
  const std::string longValue(300, 'v');
  const std::string longName(300, 'n');
  engine.setVariable("long", longValue.c_str());
  EXPECT_EQ(valueOf(engine, "long"), longValue.substr(0, 255));
  // Both calls cut the name to the same 255 characters, so the second overwrites the first and no
  // further slot is used.
  engine.setVariable(longName.c_str(), "a");
  engine.setVariable(longName.c_str(), "b");
  EXPECT_EQ(valueOf(engine, longName.substr(0, 255).c_str()), "b");

  char small[4];
  std::memset(small, '#', sizeof(small));
  engine.setVariable("word", "abcdef");
  // The result 2 is not a length: it fits the place of "word", the third variable, counted from
  // zero. Four bytes take "abc" and the terminator.
  EXPECT_EQ(engine.getVariable("word", small, sizeof(small)), 2);
  EXPECT_STREQ(small, "abc");

  // An unknown name gives -1 and leaves the caller's text as it was.
  std::strcpy(small, "old");
  EXPECT_EQ(engine.getVariable("missing", small, sizeof(small)), -1);
  EXPECT_STREQ(small, "old");
}

struct SubstituteCase {
  const char* text;
  int outSize;
  int result;
  const char* out;
};

class Substitute : public ::testing::TestWithParam<SubstituteCase> {};

TEST_P(Substitute, ReplacesReferencesInOnePass) {
  WinInstallEngine engine;
  engine.setVariable("dir", "C:\\Kelo");
  engine.setVariable("file", "bin.exe");
  engine.setVariable("self", "[dir]");
  const SubstituteCase& c = GetParam();
  char out[64];
  // Filling the buffer with '#' makes a missing terminator show up in the comparison.
  std::memset(out, '#', sizeof(out));
  EXPECT_EQ(engine.substituteVariables(c.text, out, c.outSize), c.result);
  EXPECT_STREQ(out, c.out);
}

// An unknown name stops the work with -1 and keeps the text before it: "[[dir]]" looks for "[dir"
// and yields nothing, not even the last bracket. With outSize 2, "x[nothing]" is already full
// after "x", so the unknown name no longer matters and the result is 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, Substitute,
    ::testing::Values(SubstituteCase{"[dir]\\[file]", 64, 0, "C:\\Kelo\\bin.exe"},
                      SubstituteCase{"[dir]\\[nothing]", 64, -1, "C:\\Kelo\\"},
                      SubstituteCase{"", 64, 0, ""},
                      SubstituteCase{"no references", 64, 0, "no references"},
                      // A value is copied as it stands, and a name runs to the first ']'.
                      SubstituteCase{"[self]", 64, 0, "[dir]"},
                      SubstituteCase{"[[dir]]", 64, -1, ""},
                      // An unmatched '[' names the rest of the text.
                      SubstituteCase{"at [dir", 64, 0, "at C:\\Kelo"},
                      SubstituteCase{"at [", 64, -1, "at "},
                      // Output is cut at outSize - 1 and still succeeds.
                      SubstituteCase{"[dir]\\[file]", 6, 0, "C:\\Ke"},
                      SubstituteCase{"abcdef", 4, 0, "abc"},
                      SubstituteCase{"x[nothing]", 2, 0, "x"}));

TEST(VariableStore, TheEmptyNameIsAVariableLikeAnyOther) {
  WinInstallEngine engine;
  engine.setVariable("", "empty");
  char out[64];
  // This text gives -1 among the cases above, where no variable has the empty name. Once one is
  // set, both a lone '[' and "[]" find it.
  EXPECT_EQ(engine.substituteVariables("at [", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "at empty");
  EXPECT_EQ(engine.substituteVariables("[]!", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "empty!");
}

}  // namespace
