// The GI cache commands reach the driver's light manager with the frame of the host's time.
#include "driver/gimapcommands.h"

#include "drivertestdoubles.h"
#include "host/coreinterface.h"
#include "sobrane/globallightmanager.h"
#include "winhooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drivertest {
namespace {

class GIMapCommands : public ::testing::Test {
protected:
  void SetUp() override { kwin32::hooks::clearTracedCalls(); }
  // The host interface outlives the test, so a time left set here would reach later tests.
  void TearDown() override { GetCOREInterface()->SetTime(0); }
};

TEST_F(GIMapCommands, ForwardEachCallWithTheCurrentFrame) {
  TestProgress progress;
  // The start values differ from the zeros expected below, so a getter that wrote nothing would
  // fail the test.
  int samples = -1, photons = -1;
  unsigned bytes = 1, photonBytes = 1;
  // -1 tick lies in frame 0; 3.5 frames in frame 3.
  GetCOREInterface()->SetTime(-1);
  // Rounding down would put tick -1 in frame -1; the record expected below has frame 0. The
  // missing progress is recorded as null.
  EXPECT_EQ(giSaveIrradianceMap("c:\\maps\\a.klmap", nullptr), KUtils::noCacheHeld);
  // At 160 ticks a frame, 560 ticks are 3.5 frames and the fraction is dropped.
  GetCOREInterface()->SetTime(560);
  EXPECT_EQ(giLoadIrradianceMap("c:\\maps\\b.klmap", &progress), KUtils::noCacheHeld);
  EXPECT_EQ(giResetIrradianceMap(), KUtils::noCacheHeld);
  giGetIrradianceMapInfo(samples, bytes);
  giResetPhotonMaps();
  EXPECT_EQ(giSaveCausticsPhotonMap("c.klpmap"), KUtils::noCacheHeld);
  giGetCausticsPhotonMapInfo(photons, photonBytes);
  EXPECT_EQ(giSaveGlobalPhotonMap("g.klpmap"), KUtils::noCacheHeld);
  giResetLightCache();
  EXPECT_EQ(giSaveLightCache("l.kllmap"), KUtils::noCacheHeld);

  EXPECT_EQ(samples, 0);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(photons, 0);
  EXPECT_EQ(photonBytes, 0u);
  const std::vector<std::string> expected = {
      "saveIrradianceMap 0 c:\\maps\\a.klmap null",
      "loadIrradianceMap 3 c:\\maps\\b.klmap progress",
      "resetIrradianceMap",
      "getIrradianceMapInfo",
      "resetPhotonMaps",
      "saveCausticsPhotonMap c.klpmap",
      "getCausticsPhotonMapInfo",
      "saveGlobalPhotonMap g.klpmap",
      "resetLightCache",
      "saveLightCache l.kllmap",
  };
  // The whole list is compared, so the order of the calls counts and an extra call fails too. Only
  // the irradiance map's save and load carry a frame.
  EXPECT_EQ(kwin32::hooks::tracedCalls(), expected);
}

}  // namespace
}  // namespace drivertest
