/*
 * Evaluates condition texts and creates folders through the real WinInstallEngine. checkCondition
 * answers 1 or 0, or -1 for a malformed text, against three variables set beforehand.
 * createDirectories works on paths of drive C, which lead into a scratch folder, and reports the
 * number of levels it made, also when it fails halfway.
 */
#include "installer/wininstallengine.h"

#include "installertestsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct ConditionCase {
  const char* text;
  int result;
};

class Condition : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(Condition, EvaluatesAgainstTheVariables) {
  WinInstallEngine engine;
  engine.setVariable("sel", "1");
  engine.setVariable("kind", "full");
  // This is 2 to the power of 32, which would wrap to 0 in 32 bits and make "[big]==0" true.
  engine.setVariable("big", "4294967296");
  EXPECT_EQ(engine.checkCondition(GetParam().text), GetParam().result) << GetParam().text;
}

// A semicolon is "or" and a comma is "and", which binds tighter: "1;0,0" is 1 or (0 and 0), so 1,
// while "(1;0),0" is 1 and 0, so 0. An unset variable makes the whole condition 0, even in
// "1;[other]". Brackets reduce their value, so "(7)==1" holds.
INSTANTIATE_TEST_SUITE_P(
    Texts, Condition,
    ::testing::Values(ConditionCase{"", 1}, ConditionCase{"0", 0}, ConditionCase{"1", 1}, ConditionCase{"7", 1},
                      ConditionCase{"[sel]==1", 1}, ConditionCase{"[sel]!=1", 0}, ConditionCase{"[sel]", 1},
                      ConditionCase{"[other]==0", 0}, ConditionCase{"1;[other]", 0}, ConditionCase{"1;0,0", 1},
                      ConditionCase{"(1;0),0", 0}, ConditionCase{" ( 1 ) == 1 ", 1},
                      ConditionCase{"\t(\t1\t)\t==\t1\t", 1}, ConditionCase{"1=1", -1}, ConditionCase{"1==", -1},
                      ConditionCase{"[kind]==1", -1}, ConditionCase{"1 2", 1}, ConditionCase{"(1", 1},
                      // Comparisons keep a number's value; and/or reduce to 0 or 1.
                      ConditionCase{"7==7", 1}, ConditionCase{"(7)==1", 1}, ConditionCase{"2!=3,3==3", 1},
                      // No short cut: a malformed operand anywhere is malformed.
                      ConditionCase{"1;x", -1}, ConditionCase{"0,-1", -1}, ConditionCase{"1 = = 1", -1},
                      ConditionCase{"1= =1", -1}, ConditionCase{"()", -1},
                      // Numbers beyond the 32-bit signed range are malformed, never wrapped.
                      ConditionCase{"2147483647==2147483647", 1}, ConditionCase{"2147483648", -1},
                      ConditionCase{"[big]==0", -1}, ConditionCase{"99999999999999999999==1", -1}));

TEST(Condition, AMissingTextIsTrue) {
  WinInstallEngine engine;
  EXPECT_EQ(engine.checkCondition(nullptr), 1);
}

class CreateDirectories : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(scratch.drivePath("c")); }
  bool isFolder(const std::string& rest) const { return std::filesystem::is_directory(scratch.drivePath(rest)); }

  InstallerScratch scratch{"installer-dirs"};
  WinInstallEngine engine;
  // Starts at a value no call reports, so a count left unwritten shows up.
  int count = -1;
};

TEST_F(CreateDirectories, CreatesEveryLevelThatEndsAtASeparator) {
  EXPECT_EQ(engine.createDirectories("C:\\A\\B\\", &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(isFolder("c/A/B"));
  EXPECT_EQ(engine.createDirectories("C:\\A\\B\\", &count), 0);
  EXPECT_EQ(count, 0);
  // Y has no separator after it, so it is taken for a file name and only X is made; forward
  // slashes separate too.
  EXPECT_EQ(engine.createDirectories("C:/X/Y", &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(isFolder("c/X"));
  EXPECT_FALSE(isFolder("c/X/Y"));
  EXPECT_EQ(engine.createDirectories("C:\\", &count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(CreateDirectories, AFileOfTheNameCountsAsExisting) {
  InstallerScratch::writeFile(scratch.drivePath("c/F"), "x");
  EXPECT_EQ(engine.createDirectories("C:\\F\\", &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(engine.createDirectories("C:\\F\\G\\", &count), -1);
  EXPECT_EQ(count, 0);
}

TEST_F(CreateDirectories, AFailureKeepsTheCountOfLevelsMade) {
  // The new folder is made, then the path climbs back to the root and into /proc, where no
  // folder can be made.
  std::string path = scratch.path("made/");
  // More steps up than the scratch path is deep do no harm, as ".." at the root stays there.
  for (int i = 0; i < 16; ++i) path += "../";
  path += "proc/kelo-none/";
  EXPECT_EQ(engine.createDirectories(path.c_str(), &count), -1);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path("made")));
}

TEST_F(CreateDirectories, APathTooLongForItsCopyIsRefusedWhole) {
  // 256 characters: cutting it to 255 would name a folder of 247 x's instead.
  std::string path = "C:\\new\\" + std::string(248, 'x') + "\\";
  EXPECT_EQ(engine.createDirectories(path.c_str(), &count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(isFolder("c/new"));
  // One x fewer gives 255 characters, the longest path accepted: 7 in front, 247 x's and the last
  // separator.
  path.erase(7, 1);
  EXPECT_EQ(engine.createDirectories(path.c_str(), &count), 0);
  EXPECT_EQ(count, 2);
}

}  // namespace
