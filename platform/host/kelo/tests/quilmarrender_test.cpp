// Scene descriptions rendered by the kelo program through quilmar, checked pixel by pixel
// against the host standard material's shading:
//   colour = Kd * (ambient + sum of light colour * N.L) + Kd * selfIllumAmount
// and the background colour where no surface is seen.
#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <string>
#include <vector>

namespace {

using kelotest::ProgramRun;

// A camera 100 above the origin looking straight down with a 90 degree view, so the image spans
// x and y from -100 to 100 (image right is +x, up is +y); a plane covers x > 0 and beyond, so it
// fills the right half. Filtering is off and one sample is taken per pixel, so that pixels away
// from the edge see the plane or the background alone.
std::string description(const std::string &material, const std::string &light) {
  return R"({
    "image": {"width": 64, "height": 48},
    "environment": {"background": [0.1, 0.1, 0.1], "ambient": [0, 0, 0]},
    "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1},
    "materials": {"surface": )" +
         material + R"(},
    "nodes": [
      {"name": "floor", "object": {"type": "plane", "length": 400, "width": 200}, "material": "surface",
       "transform": {"position": [100, 0, 0]}},
      {"name": "light", "light": )" +
         light + R"(, "transform": {"position": [0, 0, 50]}},
      {"name": "focus"},
      {"name": "camera", "camera": {"fov": 90}, "target": "focus", "transform": {"position": [0, 0, 100]}}
    ]
  })";
}

struct Rgb {
  int r, g, b;
};

// The 8-bit colour of pixel (x, y), row 0 at the top.
Rgb pixel(const std::string &file, int x, int y) {
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  if (bitmap == nullptr)
    return {-1, -1, -1};
  BMM_Color_fl p;
  bitmap->GetPixels(x, y, 1, &p);
  bitmap->DeleteThis();
  return {static_cast<int>(p.r * 255.0f + 0.5f), static_cast<int>(p.g * 255.0f + 0.5f),
          static_cast<int>(p.b * 255.0f + 0.5f)};
}

void expectColour(const Rgb &got, const Rgb &want, const char *what) {
  EXPECT_NEAR(got.r, want.r, 1) << what;
  EXPECT_NEAR(got.g, want.g, 1) << what;
  EXPECT_NEAR(got.b, want.b, 1) << what;
}

ProgramRun render(const TempFolder &folder, const std::string &text, const std::vector<std::string> &extra = {}) {
  kelotest::writeFile(folder / "scene.json", text);
  std::vector<std::string> args = {"render", "scene.json", "-o", "out.png", "--plugins", kelotest::testPluginFolder()};
  args.insert(args.end(), extra.begin(), extra.end());
  return kelotest::runProgram(args, folder);
}

TEST(QuilmarRender, SelfIlluminationShowsTheDiffuseColourAgainstTheBackground) {
  TempFolder folder{"kelo"};
  // A light that is off: the scene has a light, so the host adds no default light.
  const ProgramRun result = render(folder, description(R"({"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6],
                                                           "selfIllumAmount": 1}})",
                                                       R"({"type": "omni", "on": false})"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string image = folder / "out.png";
  expectColour(pixel(image, 48, 24), {51, 102, 153}, "plane");
  expectColour(pixel(image, 8, 24), {26, 26, 26}, "background");
}

TEST(QuilmarRender, ADirectLightFromAboveLightsThePlaneByItsIntensity) {
  TempFolder folder{"kelo"};
  // Straight down onto the plane: N.L = 1 everywhere, no specular (level 0), no ambient.
  const ProgramRun result = render(folder, description(R"({"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6]}})",
                                                       R"({"type": "direct", "intensity": 0.5, "hotspot": 500,
                                                           "falloff": 600})"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string image = folder / "out.png";
  expectColour(pixel(image, 48, 24), {26, 51, 77}, "lit plane");
  expectColour(pixel(image, 8, 24), {26, 26, 26}, "background");
}

// The scene's linear exposure control scales what the plane's material gives; the background is
// no shaded surface and keeps its colour.
TEST(QuilmarRender, ALinearExposureControlScalesTheShadedColour) {
  TempFolder folder{"kelo"};
  std::string text = description(R"({"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6],
                                     "selfIllumAmount": 1}})",
                                 R"({"type": "omni", "on": false})");
  const std::string environment = R"("environment": {"background": [0.1, 0.1, 0.1], "ambient": [0, 0, 0])";
  text.replace(text.find(environment), environment.size(),
               environment + R"(, "exposure": 1.5)");
  const ProgramRun result = render(folder, text);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string image = folder / "out.png";
  expectColour(pixel(image, 48, 24), {77, 153, 230}, "plane");
  expectColour(pixel(image, 8, 24), {26, 26, 26}, "background");
}

// Every shade of a render counts for its object: the frame's end names the busiest one.
TEST(QuilmarRender, TheLogNamesTheObjectThatWasShadedMost) {
  TempFolder folder{"kelo"};
  const ProgramRun result = render(folder, description(R"({"class": "Standard", "params": {"diffuse": [0.2, 0.4, 0.6]}})",
                                                       R"({"type": "omni", "intensity": 0.5})"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string log = kelotest::readFile(folder / ".drives/c/kelolog.txt");
  // Half of the 64 x 48 pixels see the plane, one sample each.
  const size_t at = log.find("Maximum shades (");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_GE(std::stoi(log.substr(at + 16)), 32 * 48);
  EXPECT_NE(log.find(") were done on object \"floor\"", at), std::string::npos);
}

TEST(QuilmarRender, TheLogFileSettingMovesTheLogFromTheDescriptionOrTheCommandLine) {
  const std::string lit = description(R"({"class": "Standard", "params": {"diffuse": [0.5, 0.5, 0.5]}})",
                                      R"({"type": "omni"})");
  const std::string fromDescription = std::string(lit).insert(lit.find(R"("filter_on")"),
                                                              R"("system_keloLog_file": "logs/scene.log", )");
  const struct {
    std::string text;
    std::vector<std::string> extra;
    std::string log;
  } cases[] = {
      // Relative to the description's folder.
      {fromDescription, {}, "logs/scene.log"},
      // Relative to the working folder; the command line wins.
      {fromDescription, {"--set", "system_keloLog_file=logs/command.log"}, "logs/command.log"},
  };
  for (const auto &c : cases) {
    TempFolder folder{"kelo"};
    std::filesystem::create_directory(folder / "logs");
    kelotest::writeFile(folder / "scene.json", c.text);
    std::vector<std::string> args = {"render", "scene.json", "-o", "out.png", "--plugins", kelotest::testPluginFolder()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProgramRun result = kelotest::runProgram(args, folder);
    ASSERT_EQ(result.status, 0) << result.err;
    // The render's own lines go to the new file, which starts with the switch's header; the old
    // one ends by naming it.
    const std::string log = kelotest::readFile(folder / c.log);
    EXPECT_EQ(log.rfind("=", 0), 0u) << log;
    EXPECT_NE(log.find("Console created, Kelo"), std::string::npos) << log;
    EXPECT_NE(log.find("Entering Open()"), std::string::npos) << log;
    EXPECT_NE(log.find("Close() done."), std::string::npos) << log;
    const std::string old = kelotest::readFile(folder / ".drives/c/kelolog.txt");
    EXPECT_EQ(old.find("Entering Open()"), std::string::npos) << old;
    EXPECT_NE(old.find("Redirecting log file to"), std::string::npos) << old;
  }
}

// The node that uses a texture names it; the scene's environment map goes by the name that the
// missing-files check gives it.
TEST(QuilmarRender, AnUnreadableTextureIsAWarningNamingTheFileAndItsNode) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "wood.png", "not an image");
  kelotest::writeFile(folder / "sky.png", "not an image either");
  std::string text = description(R"({"class": "Standard", "params": {"diffuseMap": "wood"}})", R"({"type": "omni"})");
  text.insert(text.find(R"("materials")"), R"("maps": {"wood": {"class": "Bitmap", "params": {"fileName": "wood.png"}},
                                                    "sky": {"class": "Bitmap", "params": {"fileName": "sky.png"}}}, )");
  text.replace(text.find(R"("ambient": [0, 0, 0])"), 20, R"("ambient": [0, 0, 0], "map": "sky")");
  const ProgramRun result = render(folder, text);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string log = kelotest::readFile(folder / ".drives/c/kelolog.txt");
  for (const std::string &warning :
       {"The image file \"" + (folder / "wood.png") +
            "\" of the map \"wood\" on node \"floor\" cannot be read as an image; the map renders black.",
        "The image file \"" + (folder / "sky.png") +
            "\" of the map \"sky\" in <Environment map> cannot be read as an image; the map renders black."}) {
    EXPECT_NE(result.err.find("kelo: warning: Kelo: " + warning + "\n"), std::string::npos) << result.err;
    EXPECT_NE(log.find("warning: " + warning), std::string::npos) << log;
  }
  EXPECT_NE(log.find("0 error(s), 2 warning(s)"), std::string::npos) << log;
}

// Channel files that cannot be written: the renderer says so in an error box, and the run fails
// once the render has closed, its image written.
TEST(QuilmarRender, ChannelFilesThatCannotBeWrittenEndTheRunWithStatus1) {
  TempFolder folder{"kelo"};
  const ProgramRun result =
      render(folder, description(R"({"class": "Standard"})", R"({"type": "omni"})"),
             {"--set", "output_on=true", "--set", "output_splitgbuffer=true", "--set", "output_splitbitmap=split.png",
              "--set", "output_splitfilename=" + (folder / "no/such/split.png")});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("kelo: Kelo Error: There were errors writing to output\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("kelo: the renderer reported errors (see above)\n"), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("wrote out.png"), std::string::npos) << result.out;
  EXPECT_TRUE(std::filesystem::exists(folder / "out.png"));
}

// A texture file that is missing: the description reads, info lists it, and the render goes on
// unless the missing-files check is on, which aborts it in the quiet host.
TEST(QuilmarRender, TheMissingFilesCheckAbortsARenderWithAMissingTexture) {
  TempFolder folder{"kelo"};
  std::string text = description(R"({"class": "Standard", "params": {"diffuseMap": "wood"}})", R"({"type": "omni"})");
  text.insert(text.find(R"("materials")"),
              R"("maps": {"wood": {"class": "Bitmap", "params": {"fileName": "maps/wood.png"}}}, )");
  const std::string missing = folder / "maps/wood.png";

  kelotest::writeFile(folder / "scene.json", text);
  const ProgramRun info =
      kelotest::runProgram({"info", "scene.json", "--plugins", kelotest::testPluginFolder()}, folder);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("missing files (1)\n  " + missing + "  named at scene.json: /maps/wood/params/fileName\n"),
            std::string::npos)
      << info.out;

  const ProgramRun checked = render(folder, text, {"--set", "system_checkForMissingFiles=true"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("kelo: Kelo: render aborted, these files are missing: \"" + missing + "\"\n"),
            std::string::npos)
      << checked.err;
  EXPECT_NE(checked.err.find("kelo: the renderer did not open the render\n"), std::string::npos) << checked.err;
  EXPECT_EQ(kelotest::entries(folder), (std::vector<std::string>{".drives", "scene.json"}));
  const std::string log = kelotest::readFile(folder / ".drives/c/kelolog.txt");
  EXPECT_NE(log.find("The following files are missing:"), std::string::npos) << log;
  EXPECT_NE(log.find("\"" + missing + "\" referenced by \"floor\""), std::string::npos) << log;

  const ProgramRun unchecked = render(folder, text);
  EXPECT_EQ(unchecked.status, 0) << unchecked.err;
  EXPECT_EQ(unchecked.out, "wrote out.png\n");
}

// A render that would take hours: four million samples for every pixel, or 25 million GI
// samples for every camera sample.
const char *const endlessPixels = R"("fixedRate_subdivs": 2000, "system_region_x": 64)";
const char *const endlessGI = R"("gi_on": true, "gi_primary_type": 2, "qmcgi_subdivs": 5000, "system_region_x": 64)";

// Starts an endless render with those settings in folder and waits until its buckets render.
kelotest::StartedProgram startEndlessRender(const TempFolder &folder, const char *settings) {
  std::string text = description(R"({"class": "Standard", "params": {"diffuse": [0.5, 0.5, 0.5]}})",
                                 R"({"type": "omni"})");
  const std::string fast = R"("fixedRate_subdivs": 1)";
  text.replace(text.find(fast), fast.size(), settings);
  kelotest::writeFile(folder / "scene.json", text);
  kelotest::StartedProgram program = kelotest::startProgram(
      {"render", "scene.json", "-o", "out.png", "--plugins", kelotest::testPluginFolder()}, folder);
  for (int i = 0; i < 600 && kelotest::readFile(program.errFile).find("Rendering image: 0%") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return program;
}

TEST(QuilmarRender, EachCancelSignalStopsARenderOfAnySamplingWithinAMoment) {
  const struct {
    const char *settings;
    int signal;
  } cases[] = {
      {endlessPixels, SIGINT}, {endlessPixels, SIGTERM}, {endlessPixels, SIGHUP}, {endlessGI, SIGINT}};
  for (const auto &c : cases) {
    const std::string what = std::string(strsignal(c.signal)) + " with " + c.settings;
    TempFolder folder{"kelo"};
    const kelotest::StartedProgram program = startEndlessRender(folder, c.settings);
    ASSERT_GT(program.pid, 0);
    kill(program.pid, c.signal);
    // Seconds, where looking at the cancel once per row or per camera sample would take hours.
    const double seconds = kelotest::secondsUntilEnd(program, 30.0);
    if (seconds >= 30.0)
      kill(program.pid, SIGKILL);
    const ProgramRun result = kelotest::finishProgram(program);
    EXPECT_LT(seconds, 5.0) << what;
    std::printf("%s ended the render in %.2f s\n", what.c_str(), seconds);
    EXPECT_EQ(result.status, 1) << what << result.err;
    EXPECT_NE(result.err.find("kelo: render cancelled at frame 0\n"), std::string::npos) << result.err;
    // The percentage showed while the buckets rendered.
    EXPECT_NE(result.err.find("Rendering image: 0%"), std::string::npos) << result.err;
    // No image and no temporary file.
    EXPECT_EQ(kelotest::entries(folder), (std::vector<std::string>{".drives", "scene.json"})) << what;
  }
}

TEST(QuilmarRender, ASecondSignalEndsTheProgramAndLeavesNoTemporaryFile) {
  TempFolder folder{"kelo"};
  const kelotest::StartedProgram program = startEndlessRender(folder, endlessPixels);
  ASSERT_GT(program.pid, 0);
  // The frame's temporary file is made before the frame renders.
  const std::vector<std::string> during = kelotest::entries(folder);
  EXPECT_TRUE(std::any_of(during.begin(), during.end(),
                          [](const std::string &name) { return name.rfind(".out.png.kelo-", 0) == 0; }));
  kill(program.pid, SIGINT);
  kill(program.pid, SIGTERM);
  if (kelotest::secondsUntilEnd(program, 30.0) >= 30.0)
    kill(program.pid, SIGKILL);
  const ProgramRun result = kelotest::finishProgram(program);
  // Either signal can be handled first: the other one ends the program.
  EXPECT_TRUE(result.status == 128 + SIGTERM || result.status == 128 + SIGINT) << result.status << result.err;
  EXPECT_EQ(kelotest::entries(folder), (std::vector<std::string>{".drives", "scene.json"}));
}

// Started under nohup, the program keeps ignoring the hang-up: only another signal cancels.
TEST(QuilmarRender, AHangUpIgnoredAtTheStartStaysIgnored) {
  TempFolder folder{"kelo"};
  void (*previous)(int) = std::signal(SIGHUP, SIG_IGN);
  const kelotest::StartedProgram program = startEndlessRender(folder, endlessPixels);
  std::signal(SIGHUP, previous);
  ASSERT_GT(program.pid, 0);
  kill(program.pid, SIGHUP);
  // Were the hang-up caught, the interrupt would be the second signal and end the program.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(program.pid, SIGINT);
  if (kelotest::secondsUntilEnd(program, 30.0) >= 30.0)
    kill(program.pid, SIGKILL);
  const ProgramRun result = kelotest::finishProgram(program);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("kelo: render cancelled at frame 0\n"), std::string::npos) << result.err;
  EXPECT_EQ(kelotest::entries(folder), (std::vector<std::string>{".drives", "scene.json"}));
}

// Started with its standard output closed, the program fails the listing it cannot print: the
// renderer's log, the first file it opens, never takes the output's place and receives it.
TEST(QuilmarRender, AClosedStandardOutputFailsTheListingAndReachesNoFile) {
  TempFolder folder{"kelo"};
  const ProgramRun result =
      kelotest::runProgram({"classes", "--plugins", kelotest::testPluginFolder()}, folder, {}, {.closedOutput = true});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "kelo: the standard output could not be written\n");
  const std::string log = kelotest::readFile(folder / ".drives/c/kelolog.txt");
  EXPECT_NE(log.find("Console created"), std::string::npos) << log;
  EXPECT_EQ(log.find("plug-in folder"), std::string::npos) << log;
}

// Started from a thread that blocks the cancel signals (the mask is inherited), the program still
// takes them as a cancel instead of rendering on until it is killed.
TEST(QuilmarRender, ACancelSignalBlockedAtTheStartStillCancels) {
  TempFolder folder{"kelo"};
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const kelotest::StartedProgram program = startEndlessRender(folder, endlessPixels);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_GT(program.pid, 0);
  kill(program.pid, SIGTERM);
  const double seconds = kelotest::secondsUntilEnd(program, 30.0);
  if (seconds >= 30.0)
    kill(program.pid, SIGKILL);
  const ProgramRun result = kelotest::finishProgram(program);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("kelo: render cancelled at frame 0\n"), std::string::npos) << result.err;
  EXPECT_EQ(kelotest::entries(folder), (std::vector<std::string>{".drives", "scene.json"}));
}

// The host runs quiet, where the renderer takes a thread per processor: --threads N must make it
// see N, whatever the machine has.
TEST(QuilmarRender, ThreadsOptionSetsTheRenderThreads) {
  for (const int threads : {1, 3}) {
    TempFolder folder{"kelo"};
    const ProgramRun result = render(folder, description(R"({"class": "Standard", "params": {}})", R"({"type": "omni"})"),
                                     {"--threads", std::to_string(threads)});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string log = kelotest::readFile(folder / ".drives/c/kelolog.txt");
    EXPECT_NE(log.find("Setting up " + std::to_string(threads) + " thread(s)"), std::string::npos)
        << threads << " threads; log:\n" << log;
  }
}

// Inside a closed box of self-illuminated standard material (albedo a = 0.5, emission e = a) every
// point sees the same radiance, so GI gives exactly e * (1 + a + ... + a^n) for n bounces: the
// first bounce and qmcgi_depth secondary ones, or none of those when the secondary engine is "None".
TEST(QuilmarRender, TheSecondaryGIEngineNoneLeavesTheFirstBounceAlone) {
  struct Case {
    int secondaryType, depth;
    float expected;
  };
  for (const Case &c : {Case{2, 1, 0.875f}, Case{2, 2, 0.9375f}, Case{0, 1, 0.75f}, Case{0, 3, 0.75f}}) {
    TempFolder folder{"kelo"};
    const std::string text = R"({
      "image": {"width": 8, "height": 8, "bits": 32},
      "settings": {"filter_on": false, "imageSampler_type": 0, "fixedRate_subdivs": 1, "options_defaultLights": false,
                   "gi_on": true, "qmcgi_subdivs": 2, "qmcgi_depth": )" + std::to_string(c.depth) + R"(,
                   "gi_secondary_type": )" + std::to_string(c.secondaryType) + R"(},
      "nodes": [
        {"name": "room", "object": {"type": "box", "length": 100, "width": 100, "height": 100},
         "material": {"class": "Standard", "params": {"diffuse": [0.5, 0.5, 0.5], "selfIllumAmount": 1}},
         "transform": {"position": [0, 0, -50]}},
        {"name": "focus", "transform": {"position": [0, 30, 0]}},
        {"name": "camera", "camera": {"fov": 60}, "target": "focus"}
      ]
    })";
    kelotest::writeFile(folder / "scene.json", text);
    const ProgramRun result = kelotest::runProgram(
        {"render", "scene.json", "-o", "out.exr", "--plugins", kelotest::testPluginFolder()}, folder);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string image = folder / "out.exr";
    BitmapInfo info(image.c_str());
    BMMRES status = BMMRES_SUCCESS;
    Bitmap *bitmap = TheManager->Load(&info, &status);
    ASSERT_NE(bitmap, nullptr);
    for (const int y : {1, 4, 6})
      for (const int x : {1, 3, 6}) {
        BMM_Color_fl p;
        bitmap->GetPixels(x, y, 1, &p);
        EXPECT_NEAR(p.r, c.expected, 0.004f) << "secondary type " << c.secondaryType << ", depth " << c.depth
                                            << ", at " << x << ", " << y;
      }
    bitmap->DeleteThis();
  }
}

} // namespace
