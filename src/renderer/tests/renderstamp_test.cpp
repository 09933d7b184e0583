// The render stamp's text: tags and keywords with every value, the frame buffer window's
// keyword table and values, and renderer settings as text.
#include "host/inode.h"
#include "renderer/parametertext.h"
#include "renderer/renderstamp.h"
#include "rendererfixture.h"
#include "scriptedprobe.h"
#include "winhooks.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

using namespace settings;
using rendertest::ScriptedProbe;

// Each test starts from a fixed clock and a frame with known numbers, so stamp text can be
// compared literally. The expand helper goes through expandStampText with this frame, while tests
// of the window's own functions bypass it.
class RenderStamp : public rendertest::RendererFixture {
protected:
  void SetUp() override {
    RendererFixture::SetUp();
    kwin32::hooks::setLocalTime(&now);
    frame.frameNumber = 7;
    // 3725.5 seconds is 1 × 3600 + 2 × 60 + 5.5, which the stamp shows as "1h 2m 5.5s".
    frame.renderSeconds = 3725.5;
    frame.width = 640;
    frame.height = 480;
  }
  // The clock hook was given the address of a member, so it is cleared while the fixture still
  // exists. The renderer and host are put back before the base teardown, which runs last.
  void TearDown() override {
    kwin32::hooks::setLocalTime(nullptr);
    kwin32::hooks::setMemoryTotals(std::nullopt, std::nullopt);
    kwin32::hooks::setVersion(std::nullopt);
    kwin32::hooks::setMachineName(std::nullopt);
    renderer->SetReference(KRender::viewNodeRef, nullptr);
    host->setCurFilePath("");
    RendererFixture::TearDown();
  }
  std::optional<std::string> expand(const char* text) { return expandStampText(*renderer, text, frame); }
  std::string parameterText(const char* name, int length = 512) {
    char buffer[512];
    std::memset(buffer, 'x', sizeof buffer);
    const int found = getParameterText(*renderer, name, buffer, length);
    return found ? std::string(buffer) : "<none:" + std::string(buffer) + ">";
  }

  // The third SYSTEMTIME field is the day of the week, so the day of the month is the 5 after it.
  // The stamp therefore reads 03/05/2007 13:05:09.
  SYSTEMTIME now{2007, 3, 4, 5, 13, 5, 9, 250};
  StampFrame frame;
  ScriptedProbe probe;
  // Declared after probe because members are built in declaration order and destroyed in reverse,
  // so probe exists for the whole life of this object.
  rendertest::UsedProbe used{probe};
};

TEST_F(RenderStamp, TagsExpandByTheirRules) {
  struct Case {
    const char* text;
    std::optional<std::string> expanded;
  };
  // A percent sign that starts no known tag is copied as it stands. In "%width" the keyword "w"
  // matches first, giving 640 and leaving "idth" as plain text. An unknown setting adds nothing,
  // yet the text around it stays.
  const Case cases[] = {
      {"%%frame", "%frame"},
      {"100%% done", "100% done"},
      {"%q and %1", "%q and %1"},
      {"frame %frame!", "frame 0007!"},
      // Keywords are prefixes, taken in table order.
      {"%width", "640idth"},
      {"%h%w", "480640"},
      {"%rendertime", "1h 2m 5.5s"},
      {"%\"system_frameStamp_justify\"|%\"no_such_setting\"|", "0||"},
      // An unterminated parameter tag abandons the whole stamp.
      {"frame %frame %\"system_frameStamp_justify", std::nullopt},
      // A trailing percent sign is copied and ends the text.
      {"at 100%", "at 100%"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expand(c.text), c.expanded);
  }
}

TEST_F(RenderStamp, OutputIsCutAt511Characters) {
  // The render time takes 10 characters, filling positions 501 to 510, so only the first digit of
  // "0007" still fits. The cut can fall inside a tag's value.
  const std::string text = std::string(500, 'a') + "%rendertime%frame";
  const std::optional<std::string> expanded = expand(text.c_str());
  ASSERT_TRUE(expanded);
  EXPECT_EQ(*expanded, (std::string(500, 'a') + "1h 2m 5.5s0007").substr(0, 511));
  // A tag past the cut is not read, so its missing quote abandons nothing.
  const std::string long_text = std::string(600, 'b') + "%\"open";
  EXPECT_EQ(expand(long_text.c_str()), std::string(511, 'b'));
}

// The machine name is set in capitals and expected in lower case, and the file name appears
// without its folder. The processor text is built from the scripted probe values, and the camera
// name comes from the node set as the view reference.
TEST_F(RenderStamp, KeywordsShowTheMachineAndTheScene) {
  host->setCurFilePath("c:\\scenes\\box.max");
  kwin32::hooks::setMachineName("RENDER-07");
  // 4 GiB + 1 byte of memory is 4097 MB rounded up to 4112; 3 GiB - 1 byte of address space is
  // 3071 MB rounded up to 3072.
  kwin32::hooks::setMemoryTotals((4ull << 30) + (1ull << 20), (3ull << 30) - 1);
  kwin32::hooks::setVersion(kwin32::hooks::VersionNumbers{5, 1});
  probe.signature = ScriptedProbe::signatureOf(0, 15, 2, 4);
  probe.descriptor = 0x7B;
  probe.count = 2;
  INode cameraNode("Camera01");
  renderer->SetReference(KRender::viewNodeRef, &cameraNode);

  EXPECT_EQ(expand("%keloversion|%filename|%computername|%date %time"),
            "Oxa 1.5 RC5|box.max|render-07|03/05/2007 13:05:09");
  // Both memory figures are the next multiple of 16 MB: 4097 becomes 4112 (257 × 16), and just
  // under 3072 becomes 3072 (192 × 16).
  EXPECT_EQ(expand("%ram %vmem %mhz %cpu %os %camera"), "4112MB 3072MB 2400MHz INTEL/DualP4/512KB WinXP Camera01");
  // The count is compared with what the driver reports, so the test does not depend on a fixed
  // number.
  EXPECT_EQ(expand("%primitives"), std::to_string(getRenderDriver()->getNumPrimitives()));
}

TEST_F(RenderStamp, OsVersionsByTable) {
  struct Case {
    DWORD major, minor;
    const char* name;
  };
  // Versions match as exact pairs, not ranges: 5.1 has a name, but 5.2 and 6.1 do not.
  const Case cases[] = {{4, 0, "WinNT"},   {4, 10, "Win98"}, {4, 90, "WinME"},  {5, 0, "Win2000"},
                        {5, 1, "WinXP"},   {5, 2, "UNKNOWN"}, {6, 1, "UNKNOWN"}};
  for (const Case& c : cases) {
    kwin32::hooks::setVersion(kwin32::hooks::VersionNumbers{c.major, c.minor});
    EXPECT_EQ(expand("%os"), c.name) << c.major << "." << c.minor;
  }
  // The stand-in's own version is none of them.
  kwin32::hooks::setVersion(std::nullopt);
  EXPECT_EQ(expand("%os"), "UNKNOWN");
}

TEST_F(RenderStamp, MissingValuesAddNothing) {
  kwin32::hooks::setMachineName("");
  kwin32::hooks::setMemoryTotals(0, 0);
  probe.present = false;
  // The brackets make each empty value visible. Memory is the exception: a total of zero is still
  // printed as a number with its unit.
  EXPECT_EQ(expand("[%computername][%camera][%filename][%cpu][%ram]"), "[][][][][0MB]");
}

// One call fills two strings in the same buffer, the keyword at offset 0 and its description at
// offset 32, so a caller has to provide room for both.
TEST_F(RenderStamp, KeywordTableForTheWindow) {
  char buffer[512];
  std::memset(buffer, 'x', sizeof buffer);
  getStampKeyword(0, buffer);
  EXPECT_STREQ(buffer, "keloversion");
  EXPECT_STREQ(buffer + 32, "Internal Kelo version");
  getStampKeyword(15, buffer);
  EXPECT_STREQ(buffer, "camera");
  EXPECT_STREQ(buffer + 32, "Camera name (camera views only)");
  getStampKeyword(8, buffer);
  EXPECT_STREQ(buffer, "w");
  EXPECT_STREQ(buffer + 32, "Width");

  // After refilling, the calls just below and just above the valid indexes must leave the buffer
  // untouched.
  std::memset(buffer, 'x', sizeof buffer);
  getStampKeyword(-1, buffer);
  getStampKeyword(stampKeywordCount, buffer);
  EXPECT_EQ(std::string(buffer, 4), "xxxx");
}

// expandStamp takes a keyword's table index instead of a tag, and no frame. The fixture's frame is
// never passed, so the values are zeros. The forms differ from the stamp's: the frame number has
// five digits instead of four, and a missing camera reads "<unknown>" instead of nothing.
TEST_F(RenderStamp, WindowValuesUseTheLastFrameAndTheirOwnForms) {
  char buffer[128];
  expandStamp(*renderer, 2, buffer);
  EXPECT_STREQ(buffer, "00000");
  expandStamp(*renderer, 15, buffer);
  EXPECT_STREQ(buffer, "<unknown>");
  expandStamp(*renderer, 3, buffer);
  EXPECT_STREQ(buffer, "0h 0m 0.0s");
  expandStamp(*renderer, 8, buffer);
  EXPECT_STREQ(buffer, "0");
  expandStamp(*renderer, 4, buffer);
  EXPECT_STREQ(buffer, std::to_string(static_cast<int>(getRenderDriver()->getNumPrimitives())).c_str());

  // No length is passed to expandStamp, so the limit is its own: a 200-character name is cut to
  // 127 characters, which with the terminator exactly fills this 128-byte buffer.
  INode cameraNode(std::string(200, 'c').c_str());
  renderer->SetReference(KRender::viewNodeRef, &cameraNode);
  expandStamp(*renderer, 15, buffer);
  EXPECT_EQ(std::string(buffer), std::string(127, 'c'));

  std::memset(buffer, 'x', sizeof buffer);
  expandStamp(*renderer, 16, buffer);
  expandStamp(*renderer, -1, buffer);
  EXPECT_EQ(std::string(buffer, 4), "xxxx");
}

// Names are matched without regard to case. The text follows the parameter's type: an integer as
// digits, a switch as "true", a color as three numbers in brackets. The fractions used are exact
// in binary, so no rounding digits appear.
TEST_F(RenderStamp, ParametersAsText) {
  IParamBlock2* system = block(systemBlockId);
  system->SetValue(system_frameStamp_justify, 0, 2);
  system->SetValue(system_frameStamp_on, 0, 1);
  block(cameraBlockId)->SetValue(camera_fov, 0, 2.25f);
  block(environmentBlockId)->SetValue(environment_gi_color, 0, Color(0.5f, 0.25f, 1.0f));

  EXPECT_EQ(parameterText("SYSTEM_FRAMESTAMP_JUSTIFY"), "2");
  EXPECT_EQ(parameterText("system_frameStamp_on"), "true");
  EXPECT_EQ(parameterText("Camera_FOV"), "2.25");
  EXPECT_EQ(parameterText("environment_gi_color"), "[0.5 0.25 1]");
  // The length counts the terminator, so the call below with length 5 keeps four characters of
  // this path.
  EXPECT_EQ(parameterText("system_keloLog_file"), "c:\\KeloLog.txt");
  // Strings are cut to the buffer.
  EXPECT_EQ(parameterText("system_keloLog_file", 5), "c:\\K");
  EXPECT_EQ(parameterText("no_such_setting"), "<none:>");
  EXPECT_EQ(parameterText(""), "<none:>");
  // A map has no text.
  EXPECT_EQ(parameterText("environment_gi_map"), "<none:>");
}

TEST_F(RenderStamp, IrradianceMapTypesShowTheirNames) {
  IParamBlock2* irradiance = block(irradianceMapBlockId);
  const char* interpolation[] = {"Weighted average (good/robust)", "Least squares fit (good/smooth)",
                                 "Delone triangulation (good/exact)", "Least squares w/ Voronoi weights (test)"};
  const char* lookup[] = {"Quad-balanced (good)", "Nearest (draft)", "Overlapping (very good/fast)",
                          "Density-based (best)"};
  // The stored number picks the name by position, so the order of both arrays above must match the
  // values 0 to 3.
  for (int i = 0; i < 4; i++) {
    irradiance->SetValue(adv_irradmap_interpolationType, 0, i);
    irradiance->SetValue(adv_irradmap_lookupType, 0, i);
    EXPECT_EQ(parameterText("adv_irradmap_interpolationType"), interpolation[i]);
    EXPECT_EQ(parameterText("adv_irradmap_lookupType"), lookup[i]);
  }
  // 4 is one past the last name, and the stamp then shows nothing between the brackets instead of
  // the number.
  irradiance->SetValue(adv_irradmap_lookupType, 0, 4);
  EXPECT_EQ(expand("[%\"adv_irradmap_lookupType\"]"), "[]");
}

}  // namespace
