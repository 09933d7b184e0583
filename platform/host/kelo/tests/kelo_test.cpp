// The kelo program run as a user runs it, with the test renderer: the road of a render (Open,
// Render per frame, Close), the images it writes, the listings, and the exit statuses.
#include "host/bitmap.h"
#include "kelotestsupport.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>

namespace {

using kelotest::ProgramRun;
using kelotest::testPluginFolder;

// The scene shared by most tests: 8 x 6 pixels, one camera, no lights, no frames and no bits.
// Tests that need bits search for the exact text "height": 6 and replace it, so a change of that
// spelling makes their replace throw.
const char *const sceneText = R"({
  "renderer": "Test Renderer",
  "image": {"width": 8, "height": 6},
  "environment": {"background": [0.1, 0.2, 0.3], "ambient": [0.5, 0.25, 0]},
  "settings": {"quality": 3},
  "nodes": [
    {"name": "floor", "object": {"type": "plane"}},
    {"name": "cam", "camera": {"fov": 40}, "transform": {"position": [0, -100, 20]}}
  ]
})";

// The test renderer's trace, line by line.
std::vector<std::string> lines(const std::string &text) {
  // A final newline adds no empty line, and an empty text gives an empty vector; a last line
  // without a newline still counts.
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    result.push_back(line);
  return result;
}

// Runs kelo with the test renderer in folder, tracing into trace.txt there.
ProgramRun run(const TempFolder &folder, std::vector<std::string> args, const kelotest::ProgramLimits &limits = {}) {
  args.insert(args.end(), {"--plugins", testPluginFolder()});
  // The trace file is a renderer setting, handed over with --set; the classes command gets none.
  // front() needs at least one argument, so the run without a command calls runProgram directly.
  if (args.front() != "classes")
    args.insert(args.end(), {"--set", "traceFile=" + (folder / "trace.txt")});
  return kelotest::runProgram(args, folder, {}, limits);
}

// Reads the last pixel (7, 5) of an 8 x 6 image as floats, whatever the file stores, and returns
// the file's type through the reference. If the image cannot be loaded, the pixel stays at -1 in
// all channels, a value that no test expects.
BMM_Color_fl pixelOf(const std::string &file, int &type) {
  BitmapInfo info(file.c_str());
  BMMRES status = BMMRES_SUCCESS;
  Bitmap *bitmap = TheManager->Load(&info, &status);
  BMM_Color_fl pixel{-1.0f, -1.0f, -1.0f, -1.0f};
  // Read after Load, which fills in the info from the file.
  type = info.Type();
  if (bitmap != nullptr) {
    bitmap->GetPixels(7, 5, 1, &pixel);
    bitmap->DeleteThis();
  }
  return pixel;
}

TEST(KeloProgram, RendersEveryFrameBetweenOpenAndClose) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "scene.json", sceneText);
  // quality=7 on the command line has to win over the 3 in the scene, as the Open line of the
  // trace shows.
  const ProgramRun result = run(folder, {"render", "scene.json", "-o", "out.png", "--frames", "2-4", "--threads",
                                         "3", "--set", "quality=7", "--set", "fill=1,0.5,0"});
  ASSERT_EQ(result.status, 0) << result.err;
  // A frame lasts 160 ticks, so frame 2 is at 2 x 160 = 320 and frame 4 at 640. One Open and one
  // Close enclose all three frames. The scene has no light, hence defaultLights=1.
  const std::vector<std::string> expected = {
      "Open view=cam nodes=2 size=8x6 frameDur=160 defaultLights=1 quality=7 gain=1 enabled=1 threads=3 "
      "fill=1,0.5,0 turn=0 overrideMtl=none envMap=none current=yes",
      "Render t=320 time=320 bitmap=8x6 background=0.1,0.2,0.3 ambient=0.5,0.25,0",
      "Render t=480 time=480 bitmap=8x6 background=0.1,0.2,0.3 ambient=0.5,0.25,0",
      "Render t=640 time=640 bitmap=8x6 background=0.1,0.2,0.3 ambient=0.5,0.25,0",
      "Close",
  };
  EXPECT_EQ(lines(kelotest::readFile(folder / "trace.txt")), expected);
  EXPECT_EQ(result.out, "wrote out0002.png\nwrote out0003.png\nwrote out0004.png\n");
  // Progress without a terminal: a line for the title, then one per new tenth.
  EXPECT_EQ(result.err.rfind("Rendering frame\nRendering frame: 16%\n", 0), 0u) << result.err;
  // The percentages are sixths cut to whole numbers: 1/6 gives 16 and 5/6 gives 83. The next frame
  // starts at 16% again, straight after the 100% and without a second title line.
  EXPECT_NE(result.err.find("Rendering frame: 83%\nRendering frame: 100%\nRendering frame: 16%\n"), std::string::npos);
  for (const char *image : {"out0002.png", "out0003.png", "out0004.png"}) {
    int type = 0;
    const BMM_Color_fl pixel = pixelOf(folder / image, type);
    EXPECT_EQ(pixel.r, 1.0f) << image;
    // 0.5 x 255 = 127.5, stored as 128.
    EXPECT_EQ(pixel.g, 128.0f / 255.0f) << image;
    EXPECT_EQ(pixel.a, 1.0f) << image;
  }
  // The full listing also shows that no temporary file stayed behind.
  EXPECT_EQ(kelotest::entries(folder),
            (std::vector<std::string>{"out0002.png", "out0003.png", "out0004.png", "scene.json", "trace.txt"}));
}

TEST(KeloProgram, WritesTheFormatOfTheImageName) {
  // 0.1 tells the files apart: 8 and 16 bits round it to 26 / 255 and 6554 / 65535, half floats
  // to 0.0999755859375, full floats keep it.
  const struct {
    const char *image;
    // JSON text put in right after the height. It brings its own comma, so the description stays
    // valid; an empty text leaves the bits to the default of the format.
    const char *bits;
    // The type after loading. Both kinds of EXR load as 32-bit floats, so for them only the value
    // tells a half file from a full one.
    int type;
    float value;
  } cases[] = {
      {"out.png", "", BMM_TRUE_32, 26.0f / 255.0f},
      {"out.png", R"(, "bits": 16)", BMM_TRUE_64, 6554.0f / 65535.0f},
      {"out.exr", "", BMM_FLOAT_RGBA_32, 0.0999755859375f},
      {"out.exr", R"(, "bits": 32)", BMM_FLOAT_RGBA_32, 0.1f},
  };
  for (const auto &c : cases) {
    TempFolder folder{"kelo"};
    std::string text = sceneText;
    // 11 is the length of "height": 6 with its quotes. For the second case the text becomes
    // "height": 6, "bits": 16.
    text.replace(text.find(R"("height": 6)"), 11, std::string(R"("height": 6)") + c.bits);
    kelotest::writeFile(folder / "scene.json", text);
    const ProgramRun result = run(folder, {"render", "scene.json", "-o", c.image, "--set", "fill=0.1,0.1,0.1"});
    ASSERT_EQ(result.status, 0) << result.err;
    int type = 0;
    const BMM_Color_fl pixel = pixelOf(folder / c.image, type);
    EXPECT_EQ(type, c.type) << c.image << c.bits;
    EXPECT_EQ(pixel.b, c.value) << c.image << c.bits;
  }
}

TEST(KeloProgram, AFailingFrameEndsWithStatus1AndClosesTheRender) {
  // Two ways to fail: with failAtFrame the renderer gives a reason, which the message repeats;
  // with refuseAtFrame there is none, and the program words the message itself.
  const struct {
    const char *setting;
    const char *message;
  } cases[] = {
      {"failAtFrame=1", "kelo: the renderer failed at frame 1: test failure at frame 1\n"},
      {"refuseAtFrame=1", "kelo: the renderer did not render frame 1\n"},
  };
  for (const auto &c : cases) {
    TempFolder folder{"kelo"};
    kelotest::writeFile(folder / "scene.json", sceneText);
    // An image from an earlier render stays as it was.
    kelotest::writeFile(folder / "out0001.png", "earlier");
    const ProgramRun result = run(folder, {"render", "scene.json", "-o", "out.png", "--frames", "0-2", "--set", c.setting});
    EXPECT_EQ(result.status, 1);
    // Progress lines come before the error, so the comparison starts at the first "kelo:". Without
    // one, substr throws and the test fails.
    EXPECT_EQ(result.err.substr(result.err.find("kelo:")), c.message);
    const std::vector<std::string> trace = lines(kelotest::readFile(folder / "trace.txt"));
    // The four lines are Open, Render for frame 0, Render for frame 1 and Close. The failing frame
    // is traced too, frame 2 is not begun, and Close still comes after the failure.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[2].substr(0, 12), "Render t=160");
    EXPECT_EQ(trace[3], "Close");
    // Frame 0 was complete before the failure, so its image is reported and stays.
    EXPECT_EQ(result.out, "wrote out0000.png\n");
    EXPECT_EQ(kelotest::readFile(folder / "out0001.png"), "earlier");
    EXPECT_EQ(kelotest::entries(folder), (std::vector<std::string>{"out0000.png", "out0001.png", "scene.json", "trace.txt"}));
  }
}

TEST(KeloProgram, RefusesAnOutputThatIsAFileTheDescriptionReads) {
  // A scene named after its own texture: the default output is the texture, as is an output
  // under another name of the same file.
  const std::string textured = R"({
    "renderer": "Test Renderer",
    "image": {"width": 8, "height": 6},
    "maps": {"wood": {"class": "Bitmap", "params": {"fileName": "tex.png"}}},
    "materials": {"m": {"class": "Standard", "params": {"diffuseMap": "wood"}}},
    "nodes": [
      {"name": "floor", "object": {"type": "plane"}, "material": "m"},
      {"name": "cam", "camera": {"fov": 40}, "transform": {"position": [0, -100, 20]}}
    ]
  })";
  // The same of a host scene file saved from it, which may have any name: the file itself too.
  const struct {
    // The first case relies on the default output: maps/tex.json gives tex.png in the working
    // folder, not beside the description. In the last one the scene file itself is called
    // shot.png, so its default output is its own name.
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"render", "maps/tex.json"}, "kelo: tex.png: the output would overwrite $DIR/maps/tex.png, which the description reads"},
      {{"render", "maps/tex.json", "-o", "alias.png"}, "kelo: alias.png: the output would overwrite $DIR/maps/tex.png, which the description reads"},
      {{"render", "saved.klscene", "-o", "alias.png"}, "kelo: alias.png: the output would overwrite $DIR/maps/tex.png, which the description reads"},
      {{"render", "shot.png"}, "kelo: shot.png: the output would overwrite shot.png, which the description reads"},
  };
  for (const auto &c : cases) {
    TempFolder folder{"kelo"};
    std::filesystem::create_directory(folder / "maps");
    kelotest::writeFile(folder / "maps/tex.json", textured);
    kelotest::writeFile(folder / "maps/tex.png", "the texture");
    // A hard link is the same file under a second, equally real path, so comparing resolved paths
    // would not find it. The symbolic link below covers the other case; its target is read
    // relative to the folder that holds the link.
    std::filesystem::create_hard_link(folder / "maps/tex.png", folder / "tex.png");
    std::filesystem::create_symlink("maps/tex.png", folder / "alias.png");
    // Both names receive a saved host scene, so shot.png holds a scene despite its extension. The
    // saves call runProgram directly, which leaves out the trace file setting that run would add.
    for (const char *saved : {"saved.klscene", "shot.png"})
      ASSERT_EQ(kelotest::runProgram({"save", "maps/tex.json", "-o", saved, "--plugins", testPluginFolder()}, folder)
                    .status,
                0);
    // Kept to show after the refused run that the scene file was not touched either.
    const std::string shot = kelotest::readFile(folder / "shot.png");
    const ProgramRun result = run(folder, c.args);
    EXPECT_EQ(result.status, 2) << result.err;
    std::string message = c.message + "; choose another output with -o\n";
    // $DIR stands for the temporary folder, known only at run time. The last case has no $DIR, and
    // replace would throw on a position that was not found, hence the test.
    if (message.find("$DIR") != std::string::npos)
      message.replace(message.find("$DIR"), 4, folder.path());
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(kelotest::readFile(folder / "maps/tex.png"), "the texture");
    EXPECT_EQ(kelotest::readFile(folder / "shot.png"), shot);
    EXPECT_EQ(kelotest::readFile(folder / "trace.txt"), "") << "the render opened";
  }
}

TEST(KeloProgram, AnOutputThatCannotBeWrittenIsFoundBeforeTheRender) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "scene.json", sceneText);
  std::filesystem::create_directory(folder / "out.png");
  std::filesystem::create_directory(folder / "locked");
  // Read and execute without write: the folder can be entered and listed, but no file can be
  // created in it.
  std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"out.png", "kelo: out.png: cannot write the image: the name is a folder\n"}};
  // The superuser writes into any folder.
  if (geteuid() != 0)
    cases.push_back({"locked/out.png", "kelo: locked/out.png: cannot write the image: Permission denied\n"});
  for (const auto &[image, message] : cases) {
    const ProgramRun result = run(folder, {"render", "scene.json", "-o", image});
    // Status 1, not 2: the name itself is acceptable and it is the file system that stands in the
    // way. A folder that does not exist counts as bad input and gives 2, as
    // BadInputEndsWithStatus2BeforeTheRenderOpens shows.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.substr(result.err.find("kelo:")), message);
    // The render never began.
    EXPECT_EQ(kelotest::readFile(folder / "trace.txt"), "") << image;
  }
  // An empty folder shows that no temporary file was left inside it.
  EXPECT_TRUE(std::filesystem::is_empty(folder / "out.png"));
}

// Each file is written again where the system refuses its last byte (a file-size limit, as a
// full disk would): the program fails, and the file of the first run is left as it was.
TEST(KeloProgram, AFileThatCannotBeWrittenWholeEndsWithStatus1AndKeepsTheOldFile) {
  // Covers half and full float images and a saved scene. The same arguments serve for both runs of
  // a case.
  const struct {
    std::vector<std::string> args;
    const char *file;
    const char *message;
  } cases[] = {
      {{"render", "scene.json", "-o", "out.exr"}, "out.exr", "kelo: out.exr: cannot write the image: File too large\n"},
      {{"render", "scene32.json", "-o", "out.exr"}, "out.exr", "kelo: out.exr: cannot write the image: File too large\n"},
      {{"save", "scene.json", "-o", "scene.klscene"}, "scene.klscene",
       "kelo: cannot save the scene to scene.klscene: the file cannot be written: File too large\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    TempFolder folder{"kelo"};
    kelotest::writeFile(folder / "scene.json", sceneText);
    std::string text = sceneText;
    text.replace(text.find(R"("height": 6)"), 11, R"("height": 6, "bits": 32)");
    kelotest::writeFile(folder / "scene32.json", text);
    // The first run has no limit. It makes the old file and also gives the size from which the
    // limit of the second run is worked out, so both runs have to produce the same number of
    // bytes.
    ASSERT_EQ(run(folder, c.args).status, 0);
    const std::string old = kelotest::readFile(folder / c.file);
    const std::vector<std::string> files = kelotest::entries(folder);
    // One byte less than the file needs: a file of 1000 bytes gets a limit of 999. Everything
    // before the last byte can be written, so the error shows up only at the very end of the file.
    const ProgramRun result = run(folder, c.args, {.fileSize = static_cast<long long>(old.size()) - 1});
    EXPECT_EQ(result.status, 1);
    // If "kelo:" is not found, min turns npos into the length of the text; substr then gives an
    // empty string instead of throwing, and the check fails with the whole error output printed.
    EXPECT_EQ(result.err.substr(std::min(result.err.find("kelo:"), result.err.size())), c.message) << result.err;
    EXPECT_EQ(result.out, "");
    // Compared inside EXPECT_TRUE, so a difference does not print two binary files.
    EXPECT_TRUE(kelotest::readFile(folder / c.file) == old);
    EXPECT_EQ(kelotest::entries(folder), files) << "no temporary file is left";
  }
}

// A host library without the EXR module beside it (a copy alone in a folder that comes first on
// the library path) writes PNG images still; an EXR image fails with the reason, as any image
// that cannot be written does.
TEST(KeloProgram, WithoutTheExrModuleOnlyExrImagesFail) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "scene.json", sceneText);
  std::filesystem::create_directory(folder / "lib");
  // The copy keeps its file name, since the loader looks the library up by name. Nothing else is
  // put into the folder, so the EXR module is absent there.
  std::filesystem::copy_file(KELO_HOST_LIBRARY, folder / "lib" / std::filesystem::path(KELO_HOST_LIBRARY).filename());
  const std::map<std::string, std::string> environment = {{"LD_LIBRARY_PATH", folder / "lib"}};
  // Calls runProgram directly because run passes an empty environment.
  const ProgramRun png =
      kelotest::runProgram({"render", "scene.json", "-o", "out.png", "--plugins", testPluginFolder()}, folder, environment);
  EXPECT_EQ(png.status, 0) << png.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out.png"));
  const ProgramRun exr =
      kelotest::runProgram({"render", "scene.json", "-o", "out.exr", "--plugins", testPluginFolder()}, folder, environment);
  EXPECT_EQ(exr.status, 1);
  // The reason is the system's text for ELIBACC, taken from strerror instead of being spelled out.
  // It is searched for because the error output also holds the message about the module.
  EXPECT_NE(exr.err.find("kelo: out.exr: cannot write the image: " + std::string(std::strerror(ELIBACC)) + "\n"),
            std::string::npos)
      << exr.err;
  // The module is looked for beside the library that was loaded, and nowhere else.
  EXPECT_NE(exr.err.find("Cannot load " + (folder / "lib/libhostexr.so") + ":"), std::string::npos) << exr.err;
  // The failed write leaves no empty or partial image under the final name.
  EXPECT_FALSE(std::filesystem::exists(folder / "out.exr"));
}

// The temporary file beside a name of the longest length a file system takes is named shorter.
TEST(KeloProgram, WritesFilesWhoseNamesAreAsLongAsNamesCanBe) {
  for (const char *extension : {".png", ".klscene"}) {
    TempFolder folder{"kelo"};
    kelotest::writeFile(folder / "scene.json", sceneText);
    // The extension counts towards the limit. With a NAME_MAX of 255, ".png" gets 251 letters
    // before it and ".klscene" 247.
    const std::string name = std::string(NAME_MAX - std::strlen(extension), 'n') + extension;
    // The image name goes through render and the scene name through save, so both ways of writing
    // a file are tried. The std::string makes this a comparison of the text and not of two
    // pointers.
    const ProgramRun result =
        run(folder, {extension == std::string(".png") ? "render" : "save", "scene.json", "-o", name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote " + name + "\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << extension;
  }
}

// What a command prints is its result: output that the system refuses fails the command.
TEST(KeloProgram, OutputThatCannotBeWrittenEndsWithStatus1) {
  TempFolder folder{"kelo"};
  // The class listing is much longer than 100 bytes, so it runs into the limit, while the error
  // line of 47 bytes stays below it.
  const ProgramRun result = run(folder, {"classes"}, {.fileSize = 100});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "kelo: the standard output could not be written\n");
}

TEST(KeloProgram, ImagesHoldFiniteValuesAndTheProgramSaysHowManyWereClamped) {
  const struct {
    const char *image;
    // The value that 100000 is clamped to: 65504 is the largest finite half float, and 1 is the
    // most a PNG can hold.
    float red;
  } cases[] = {
      {"out.exr", 65504.0f},
      {"out.png", 1.0f},
  };
  for (const auto &c : cases) {
    TempFolder folder{"kelo"};
    kelotest::writeFile(folder / "scene.json", sceneText);
    const ProgramRun result = run(folder, {"render", "scene.json", "-o", c.image, "--set", "fill=100000,1,0"});
    ASSERT_EQ(result.status, 0) << result.err;
    int type = 0;
    const BMM_Color_fl pixel = pixelOf(folder / c.image, type);
    EXPECT_EQ(pixel.r, c.red) << c.image;
    // Green was within range and comes through unchanged, so the clamping works on single channels
    // and does not scale the whole colour.
    EXPECT_EQ(pixel.g, 1.0f) << c.image;
  }
  // Beyond the largest half value: every one of the 48 pixels.
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "scene.json", sceneText);
  // An EXR without bits is stored in half floats, so red is out of range in all 8 x 6 pixels,
  // which gives the 48 of the warning.
  const ProgramRun result = run(folder, {"render", "scene.json", "-o", "out.exr", "--set", "fill=100000,1,0"});
  EXPECT_NE(result.err.find("kelo: warning: Image output: out.exr: 48 pixel(s) held values that the image cannot "
                            "keep (not a number, or beyond its largest value); they were clamped to finite values\n"),
            std::string::npos)
      << result.err;
}

TEST(KeloProgram, BadInputEndsWithStatus2BeforeTheRenderOpens) {
  // The mistakes lie in different places: the description's file, the output name, a setting's
  // value or name, the frame range, and the content of the description. Each message names the
  // option, file or JSON path at fault.
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"render", "missing.json"}, "kelo: missing.json: missing file\n"},
      {{"render", "scene.json", "-o", "out.jpg"}, "kelo: out.jpg: expected an image name ending in .png or .exr\n"},
      {{"render", "scene.json", "-o", "none/out.png"}, "kelo: none/out.png: the folder none does not exist\n"},
      {{"render", "scene.json", "--set", "quality=11"},
       "kelo: --set quality=11: expected an integer from 1 to 10, got 11\n"},
      {{"render", "scene.json", "--set", "speed=2"},
       "kelo: --set speed=2: the renderer \"Test Renderer\" has no setting \"speed\"\n"},
      {{"render", "scene.json", "--frames", "5-2"},
       "kelo: --frames 5-2: expected A-B or A, frames from 0 to 1000000 with A <= B (see kelo --help)\n"},
      {{"render", "broken.json"}, "kelo: broken.json: /nodes/0/object/type: expected \"box\", \"sphere\", \"plane\", "
                                  "\"cylinder\", \"mesh\" or \"particles\", got \"cube\"\n"},
  };
  for (const auto &c : cases) {
    TempFolder folder{"kelo"};
    kelotest::writeFile(folder / "scene.json", sceneText);
    // Valid JSON with an unknown object type, so the error comes from reading the description and
    // can name the path /nodes/0/object/type, counted from 0.
    kelotest::writeFile(folder / "broken.json", R"({"nodes": [{"name": "a", "object": {"type": "cube"}}]})");
    const ProgramRun result = run(folder, c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    // The whole error output is compared, so not even a progress title may come before the
    // message.
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    // No trace.txt in the listing means that the renderer's Open was not reached, since Open
    // writes the first line of the trace.
    EXPECT_EQ(kelotest::entries(folder), (std::vector<std::string>{"broken.json", "scene.json"})) << c.message;
  }
}

TEST(KeloProgram, FindsThePluginsThroughOptionOrEnvironment) {
  TempFolder folder{"kelo"};
  // These calls bypass run, which would add a --plugins option of its own. A plug-in folder that
  // cannot be read gives status 1, unlike the bad input above.
  const ProgramRun missing = kelotest::runProgram({"classes", "--plugins", (folder / "none")}, folder);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kelo: cannot read the plug-in folder " + (folder / "none") + "\n");

  const ProgramRun fromEnvironment =
      kelotest::runProgram({"classes"}, folder, {{"KELO_PLUGIN_DIR", testPluginFolder()}});
  EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
  EXPECT_EQ(fromEnvironment.out.substr(0, fromEnvironment.out.find('\n')), "plug-in folder " + testPluginFolder());

  // The option wins over the environment.
  const ProgramRun fromOption = kelotest::runProgram({"classes", "--plugins", testPluginFolder()}, folder,
                                                     {{"KELO_PLUGIN_DIR", (folder / "none")}});
  EXPECT_EQ(fromOption.status, 0) << fromOption.err;
  EXPECT_EQ(fromOption.out, fromEnvironment.out);
}

TEST(KeloProgram, SkipsPluginFilesThatAreNoCompleteLibraryForThisMachine) {
  TempFolder folder{"kelo"};
  const std::string plugins = folder / "plugins";
  std::filesystem::create_directory(plugins);
  const std::string library = kelotest::readFile(testPluginFolder() + "/kelotestrenderer.so");
  // The cut at 4096 bytes must really shorten the library, or page.so would be a complete one.
  ASSERT_GT(library.size(), 4096u);
  std::string otherClass = library, otherMachine = library;
  otherClass[EI_CLASS] = ELFCLASS32;
  // The machine field has two bytes. EM_ARM is 40 and fits the first, which is the low one on a
  // little-endian machine; the high byte keeps its 0 from a value such as x86-64's 62.
  otherMachine[offsetof(Elf64_Ehdr, e_machine)] = static_cast<char>(EM_ARM);
  // The cuts reach further into the file from case to case. An ELF64 header has 64 bytes, so 40
  // break it; 4096 bytes hold the header but not the segments; without the last 100 bytes the
  // segments are whole and the section header table at the end is not.
  const struct {
    const char *name;
    std::string content;
    const char *reason;
  } cases[] = {
      {"empty.so", "", "the file is empty"},
      {"notes.so", "plain text, not a library\n", "not a shared library (no ELF header)"},
      {"header.so", library.substr(0, 40), "the file is truncated (incomplete ELF header)"},
      {"page.so", library.substr(0, 4096), "the file is truncated (a segment ends past the end of the file)"},
      {"tail.so", library.substr(0, library.size() - 100), "the file is truncated (section headers missing)"},
      {"other-class.so", otherClass, "a library of another word size (not 64-bit)"},
      {"other-machine.so", otherMachine, "a library for another machine"},
  };
  std::string expected;
  for (const auto &c : cases) {
    kelotest::writeFile(plugins + "/" + c.name, c.content);
    expected += std::string("kelo: Plug-in loading: Plug-in \"") + plugins + "/" + c.name + "\" not loaded: " + c.reason +
                "\n";
  }
  // The intact library goes in under another name, so the listing must show the file name found in
  // the folder together with the plug-in's own description.
  std::filesystem::copy_file(testPluginFolder() + "/kelotestrenderer.so", plugins + "/renderer.so");
  const ProgramRun result = kelotest::runProgram({"classes", "--plugins", plugins}, folder);
  // Files that are skipped do not fail the command.
  EXPECT_EQ(result.status, 0) << result.err;
  // In the order of the folder's names, each before it could be mapped; the good one loads.
  std::vector<std::string> wanted = lines(expected);
  // Both lists are sorted, so the comparison checks which lines appear and not their order. As
  // they must match in full, a message about renderer.so would fail the test too.
  std::sort(wanted.begin(), wanted.end());
  std::vector<std::string> got = lines(result.err);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, wanted);
  EXPECT_NE(result.out.find("renderer.so: Kelo test renderer\n"), std::string::npos) << result.out;
}

TEST(KeloProgram, ClassesListsThePluginAndHostClasses) {
  TempFolder folder{"kelo"};
  const ProgramRun result = run(folder, {"classes"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The whole output is compared, column widths and class ids included: plug-in files first, then
  // the host's own classes. A class added to the host or to the test plug-in has to be added here.
  EXPECT_EQ(result.out, "plug-in folder " + testPluginFolder() +
                            "\n"
                            "kelotestrenderer.so: Kelo test renderer\n"
                            "  renderer        Test Renderer                       (0x00007e57, 0x00004e4d)\n"
                            "host\n"
                            "  material        Standard                            (0x00000002, 0x00000000)\n"
                            "  material        Multi/Sub-Object                    (0x00000200, 0x00000000)\n"
                            "  map             Bitmap                              (0x486f0302, 0x00000000)\n");
}

TEST(KeloProgram, InfoListsWhatTheDescriptionHolds) {
  TempFolder folder{"kelo"};
  // Renderer, background and ambient are left out, so the output has to show their defaults. The
  // floor has a material written in place, the ball uses one by name, and "spare" is used by no
  // node.
  kelotest::writeFile(folder / "scene.json", R"({
    "image": {"width": 320, "height": 240, "bits": 16},
    "frames": [1, 3],
    "materials": {"red": {"class": "Standard", "params": {"diffuse": [1, 0, 0]}},
                  "spare": {"class": "Standard"}},
    "settings": {"gain": 0.5, "fill": [0, 1, 0]},
    "nodes": [
      {"name": "floor", "object": {"type": "plane", "lengthSegs": 2}, "material": {"class": "Standard"}},
      {"name": "ball", "parent": "floor", "object": {"type": "sphere", "segments": 8}, "material": "red"},
      {"name": "key", "light": {"type": "direct"}, "target": "ball"},
      {"name": "pivot"},
      {"name": "cam", "camera": {}, "target": "ball"}
    ]
  })");
  const ProgramRun result = run(folder, {"info", "scene.json", "--set", "quality=9"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The material written in place has no name and is not counted among the two; the unused one is.
  // Settings from --set follow those of the description, the last being the traceFile that run
  // adds. A plane of 2 x 1 segments with two triangles each gives the floor's 4 faces.
  EXPECT_EQ(result.out, "scene.json\n"
                        "  renderer     Test Renderer\n"
                        "  camera       cam\n"
                        "  image        320 x 240, 16 bits per channel\n"
                        "  frames       1 to 3\n"
                        "  background   [0, 0, 0]\n"
                        "  ambient      [0, 0, 0]\n"
                        "  environment  none\n"
                        "nodes (5)\n"
                        "  floor  plane, 4 faces; material (Standard)\n"
                        "  ball   sphere, 48 faces; material red (Standard); parent floor\n"
                        "  key    direct light; looks at ball\n"
                        "  pivot  group\n"
                        "  cam    target camera; looks at ball\n"
                        "materials (2)\n"
                        "  red    Standard\n"
                        "  spare  Standard\n"
                        "maps (0)\n"
                        "settings (4)\n"
                        "  gain       = 0.5\n"
                        "  fill       = [0, 1, 0]\n"
                        "  quality    = 9\n"
                        "  traceFile  = \"" +
                            (folder / "trace.txt") + "\"\n");
  // Info renders nothing.
  EXPECT_EQ(kelotest::readFile(folder / "trace.txt"), "");
}

TEST(KeloProgram, MessagesOfTheRendererReachTheTerminal) {
  TempFolder folder{"kelo"};
  kelotest::writeFile(folder / "scene.json", sceneText);
  // The arguments go over as a list, so the space in the message needs no quoting.
  const ProgramRun result = run(folder, {"render", "scene.json", "--set", "message=Look out"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("kelo: Test renderer: Look out\n"), std::string::npos) << result.err;
  // The image is named after the description when no -o is given.
  EXPECT_EQ(result.out, "wrote scene.png\n");
}

TEST(KeloProgram, HelpShowsTheCommands) {
  TempFolder folder{"kelo"};
  // Help has to work without a scene or a plug-in folder, so run and its extra options are not
  // used.
  const ProgramRun result = kelotest::runProgram({"--help"}, folder);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.substr(0, 19), "usage: kelo render ");
  const ProgramRun none = kelotest::runProgram({}, folder);
  // Help that was asked for goes to the standard output with status 0; a call without a command is
  // bad input, with status 2 and a message on the error output.
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "kelo: missing command (see kelo --help)\n");
}

} // namespace
