// Scene descriptions (JSON, see docs/scene-format.md) read into a host scene, its materials and
// maps, and a renderer with its settings. The host must have started: classes are found by name
// among the host's and the loaded plug-ins' classes.
#pragma once

#include "host/kelo/jsonplace.h"
#include "host/kelo/loadedscene.h"
#include "host/kelo/meshdata.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A scene description read ahead on a thread of its own, from before the host starts: the
// document, then the OBJ files that its nodes' meshes name, so that their reading overlaps the
// host's start and the loading of the plug-ins. readSceneFile takes from it what reading the
// files then would have given, or the same errors.
class ScenePreload {
public:
  explicit ScenePreload(std::string path);
  // Stops after the file being read and waits for the thread.
  ~ScenePreload();
  ScenePreload(const ScenePreload &) = delete;
  ScenePreload &operator=(const ScenePreload &) = delete;

  // The description's document; throws what reading or parsing it threw.
  const Json &document();
  // The mesh of the OBJ file at path (resolved as the description's file names are), read as
  // the description's meshes are read; throws what that reading threw. Empty when the file was
  // not read ahead or was taken already.
  std::optional<MeshData> takeMesh(const std::string &path);

private:
  struct Mesh {
    std::string path;
    std::optional<MeshData> data;
    std::exception_ptr error;
    bool done = false;
    bool taken = false;
  };
  void run();

  const std::string path_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool documentRead_ = false;  // document_ or documentError_ set, and meshes_ listed
  Json document_;
  std::exception_ptr documentError_;
  std::vector<Mesh> meshes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The scene of the description file at path. Every fault of the description (its syntax, an
// unknown class, parameter, setting or key, a value of the wrong type or out of range, a missing
// file) throws InputError naming the file, the JSON pointer of the value and what was expected;
// nothing of the scene survives the error. Without any renderer class loaded it throws
// ProgramError with exit status 1.
// With preload (of the same path), the document and the meshes read ahead are taken from it.
std::unique_ptr<LoadedScene> readSceneFile(const std::string &path, ScenePreload *preload = nullptr);

// Sets a render setting of the scene's renderer from command-line text, as --set NAME=VALUE
// does: the text is read with the setting's type (see paramValueFromText), file names relative
// to the working folder, materials and maps by their names in the description. Faults throw
// InputError naming origin (the argument).
void setSettingFromText(LoadedScene &scene, const std::string &name, const std::string &text,
                        const std::string &origin);
