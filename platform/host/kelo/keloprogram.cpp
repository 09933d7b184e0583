#include "host/kelo/keloprogram.h"

#include "host/coreinterface.h"
#include "host/hostapp.h"
#include "host/hostthreads.h"
#include "host/scenefile.h"
#include "host/kelo/commandline.h"
#include "host/kelo/hostmessages.h"
#include "host/kelo/hostscenefile.h"
#include "host/kelo/imageoutput.h"
#include "host/kelo/loadedscene.h"
#include "host/kelo/pluginclasses.h"
#include "host/kelo/presetoption.h"
#include "host/kelo/programerror.h"
#include "host/kelo/renderserver.h"
#include "host/kelo/renderjob.h"
#include "host/kelo/report.h"
#include "host/kelo/scenereader.h"
#include "host/kelo/scriptcall.h"
#include "host/kelo/terminalprogress.h"
#include "winpath.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// --plugins, else $KELO_PLUGIN_DIR, else the "plugins" folder beside the program's folder (the
// build puts the program in bin/ and the plug-ins in plugins/).
std::string pluginFolder(const std::string &option) {
  if (!option.empty())
    return option;
  const char *variable = std::getenv("KELO_PLUGIN_DIR");
  if (variable != nullptr && variable[0] != '\0')
    return variable;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error)
    return "plugins";
  return (program.parent_path().parent_path() / "plugins").string();
}

// The renderer makes one thread per processor whenever the host runs quiet, so --threads N makes
// the process see N processors before the plug-ins load, as running it on N cores would.
void showProcessors(const CommandLine &line) {
  if (line.threads && *line.threads > 0)
    setenv("NUMBER_OF_PROCESSORS", std::to_string(*line.threads).c_str(), 1);
}

// The host from start-up to shut-down. Nobody can answer the host's dialogs: it runs quiet.
class HostSession {
public:
  HostSession(const std::string &folder, std::ostream &err) : err_(err) {
    GetCOREInterface()->SetQuietMode(TRUE);
    if (startHost(folder.c_str()) < 0)
      throw ProgramError(exitFailure, "cannot read the plug-in folder " + folder);
    startupError_ = showHostMessages(err_);
  }
  ~HostSession() {
    try {
      shutDownHost();
    } catch (...) {
    }
    showHostMessages(err_);
  }
  HostSession(const HostSession &) = delete;
  HostSession &operator=(const HostSession &) = delete;

  // Whether a plug-in showed an error box while the host started (a render server that cannot
  // listen).
  bool startupError() const { return startupError_; }

private:
  std::ostream &err_;
  bool startupError_ = false;
};

// The description of a command that loads one, read ahead while the host starts.
std::unique_ptr<ScenePreload> preloadScene(const CommandLine &line) {
  const bool loads = line.command == CommandLine::Command::render || line.command == CommandLine::Command::save ||
                     line.command == CommandLine::Command::info;
  return loads && !isSceneFile(line.scene) ? std::make_unique<ScenePreload>(line.scene) : nullptr;
}

std::unique_ptr<LoadedScene> loadScene(const CommandLine &line, ScenePreload *preload) {
  std::unique_ptr<LoadedScene> scene =
      isSceneFile(line.scene) ? readHostSceneFile(line.scene) : readSceneFile(line.scene, preload);
  // The file read is the scene's file, as the host's scene name shows it.
  GetCOREInterface()->setCurFilePath(fs::absolute(line.scene).string().c_str());
  if (!line.preset.empty())
    applyPresetOption(*scene, line.preset, line.presetsFile);
  for (const auto &[name, value] : line.settings)
    setSettingFromText(*scene, name, value, "--set " + name + "=" + value);
  if (line.threads)
    setSettingFromText(*scene, "system_numThreads", std::to_string(*line.threads),
                       "--threads " + std::to_string(*line.threads));
  return scene;
}

// The files of a bake's textures may overwrite neither what the description reads nor the images.
void refuseBakeFiles(const LoadedScene &scene, const ImageOutput &output, int first, int last) {
  auto where = [](const std::string &file) { return fs::absolute(kwin32::mapPath(file.c_str())).lexically_normal(); };
  for (const std::string &file : scene.bakeFiles) {
    ImageOutput(file, 0, "", first, first).refuseInputs(scene.inputFiles, "choose another \"fileName\"");
    for (int frame = first; frame <= last; ++frame)
      if (where(file) == where(output.fileName(frame)))
        throw InputError(file + ": the image is written to this file too; choose another \"fileName\" or -o");
  }
}

void render(const CommandLine &line, ScenePreload *preload, std::ostream &out, std::ostream &err, bool interactive) {
  std::unique_ptr<LoadedScene> scene = loadScene(line, preload);
  std::vector<ScriptCall> calls;
  for (const CommandLine::Call &call : line.calls)
    calls.emplace_back(call, *scene->renderer);
  const int first = line.frames ? line.frames->first : scene->firstFrame;
  const int last = line.frames ? line.frames->second : scene->lastFrame;
  const std::string image = !line.output.empty() ? line.output : fs::path(line.scene).stem().string() + ".png";
  // The cancel signals are caught until the image's temporary file is gone.
  TerminalProgress progress(err, interactive);
  ImageOutput output(image, scene->bits, scene->bitsWhere, first, last);
  output.refuseInputs(scene->inputFiles);
  refuseBakeFiles(*scene, output, first, last);
  RenderJob(*scene, output, progress, out, err).run(first, last);
  for (ScriptCall &call : calls)
    call.run(out);
}

void save(const CommandLine &line, ScenePreload *preload, std::ostream &out) {
  std::unique_ptr<LoadedScene> scene = loadScene(line, preload);
  if (line.frames) {
    scene->firstFrame = line.frames->first;
    scene->lastFrame = line.frames->second;
  }
  writeHostSceneFile(*scene, line.output);
  out << "wrote " << line.output << std::endl;
}

} // namespace

int runKelo(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, bool interactive) {
  try {
    const CommandLine line = parseCommandLine(args);
    if (line.command == CommandLine::Command::help) {
      out << usageText;
      return exitSuccess;
    }
    const std::string folder = pluginFolder(line.pluginFolder);
    showProcessors(line);
    const std::unique_ptr<ScenePreload> preload = preloadScene(line);
    // The preload reads its files on the host's threads, which start here, while it reads the
    // description: started by its first read, they would hold that read up.
    if (preload)
      hostthreads::startThreads();
    if (line.command == CommandLine::Command::server)
      becomeRenderServer();
    HostSession host(folder, err);
    switch (line.command) {
    case CommandLine::Command::classes:
      printClasses(out, folder);
      break;
    case CommandLine::Command::info:
      printSceneInfo(out, line.scene, *loadScene(line, preload.get()));
      break;
    case CommandLine::Command::save:
      save(line, preload.get(), out);
      break;
    case CommandLine::Command::server: {
      // Waiting for jobs that can never come would pass for a working server. Jobs come through
      // the renderer plug-in, which listens for them.
      if (host.startupError())
        throw ProgramError(exitFailure, "the render server did not start");
      if (classNames(RENDERER_CLASS_ID).empty())
        throw ProgramError(exitFailure, "the render server did not start: no renderer plug-in is loaded");
      // The scene that received scenes are loaded into.
      LoadedScene scene;
      runRenderServer(out, err);
      break;
    }
    default:
      render(line, preload.get(), out, err, interactive);
    }
    // What a command prints is part of its result (a listing, a script call's answer).
    out.flush();
    if (!out)
      throw ProgramError(exitFailure, "the standard output could not be written");
    return exitSuccess;
  } catch (const ProgramError &e) {
    err << "kelo: " << e.what() << std::endl;
    return e.status();
  } catch (const std::exception &e) {
    err << "kelo: " << e.what() << std::endl;
    return exitFailure;
  }
}
