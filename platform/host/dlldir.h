// The host's plug-in modules: shared libraries loaded with dlopen, entered through DllMain
// (emulated on load and unload) and read through their Lib* entry points.
#pragma once

#include "host/classdirectory.h"

#include <windows.h>

#include <string>
#include <vector>

class ClassDesc2;

// The API number (bits 8-15 of LibVersion) that this host accepts.
constexpr ULONG HOST_PLUGIN_API = 21;

class DllDesc {
public:
  const std::string &path() const { return path_; }
  // The dlopen handle, which is also the module's HINSTANCE.
  HMODULE handle() const { return handle_; }
  const std::string &Description() const { return description_; }
  ULONG Version() const { return version_; }
  // The classes that the module's LibClassDesc answered (null answers are left out).
  int NumberOfClasses() const { return static_cast<int>(classes_.size()); }
  ClassDesc2 *operator[](int i) const { return classes_[static_cast<size_t>(i)]; }

private:
  friend class DllDir;
  std::string path_;
  HMODULE handle_ = nullptr;
  std::string description_;
  ULONG version_ = 0;
  std::vector<ClassDesc2 *> classes_;
};

class DllDir {
public:
  // Loads every "*.so" file of folder in name order; returns the number of plug-ins loaded,
  // or -1 when the folder cannot be read. Files that are not plug-ins are skipped and noted
  // in the system log.
  int LoadDllsFromDir(const char *folder);
  // Loads one module: a file that is no complete shared library for this machine (empty,
  // truncated, another word size, byte order or machine) is refused before it is mapped; then
  // dlopen, DllMain attach (a FALSE answer detaches and unloads it again),
  // then LibVersion (the API number must match), LibDescription, LibNumberClasses and
  // LibClassDesc for each index, whose descriptors join the class directory. False, with a
  // system-log entry, when the module cannot be loaded, is loaded already, lacks a Lib entry
  // point or has another API number; an attached module is then detached and unloaded.
  bool LoadDll(const char *path);
  // Removes the classes of every module, calls its DllMain detach and unloads it, last loaded
  // first.
  void UnloadAllDlls();

  int Count() const { return static_cast<int>(dlls_.size()); }
  const DllDesc &operator[](int i) const { return dlls_[static_cast<size_t>(i)]; }
  ClassDirectory &ClassDir() { return classDir_; }

private:
  std::vector<DllDesc> dlls_;
  ClassDirectory classDir_;
};
