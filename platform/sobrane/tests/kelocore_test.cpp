/*
 * Checks that the core's init and done calls land in the call trace, init with its argument, and
 * that the reported version can be replaced at run time.
 */
#include "sobrane/kelocore.h"

#include "winhooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(KeloCore, InitAndDoneAreTraced) {
  kwin32::hooks::clearTracedCalls();
  EXPECT_EQ(KUtils::keloInit(0), 1);
  EXPECT_EQ(KUtils::keloDone(), 1);
  EXPECT_EQ(kwin32::hooks::tracedCalls(), (std::vector<std::string>{"keloInit 0", "keloDone"}));
}

TEST(KeloCore, VersionIsScriptable) {
  // 1.49.85: major in bits 16-23, minor in 8-15, patch in 0-7.
  EXPECT_EQ(KUtils::getKeloVersion_1012(), 0x014985);
  KUtils::setKeloVersion(0x014986);
  EXPECT_EQ(KUtils::getKeloVersion_1012(), 0x014986);
  // Puts the initial value back, because the version outlives this test.
  KUtils::setKeloVersion(0x014985);
}

} // namespace
