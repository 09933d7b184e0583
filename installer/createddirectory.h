// A folder chain an installation made, from its DIR journal record: the path (ending in a
// separator) and how many of its deepest folders the installation created.
#pragma once

#include <string>

class LogSink;
class WizardUi;

class CreatedDirectory {
 public:
  CreatedDirectory(std::string path, int count) : path(std::move(path)), count(count) {}

  // Removes the count deepest folders, deepest first, each only when empty, logging and listing
  // each: 0, or 1 when any removal failed (the walk goes on to its parents). With goneIsRemoved
  // a folder that is not there counts as removed.
  int remove(LogSink& log, WizardUi* ui, bool goneIsRemoved = false);

 private:
  std::string path;
  int count;
};
