// The installer's central object: the variable store with its substitution, the run-state
// flags, conditions and folder creation. Installer results: 0 for success, negative for failure.
#pragma once

#include "installer/variablestore.h"

class LogSink;

class InstallEngine {
 public:
  InstallEngine();
  virtual ~InstallEngine();

  // The newest slot of that name, or -1 (out untouched). On success out is cleared and holds at
  // most outSize - 1 characters of the value. Every reader of the store goes through here.
  virtual int getVariable(const char* name, char* out, int outSize);
  // Rewrites the variable's slot in place, or appends one; name and value are cut to 255
  // characters and runs of path separators in the value shrink to their last one. 0.
  virtual int setVariable(const char* name, const char* value);
  virtual int isCancelled();
  virtual int isFinished();

  // Replaces every "[name]" of text (a name runs to the next ']' or the end) by its value, cut to
  // outSize - 1 characters: 0, or -1 when a name is unknown (out holds what was replaced before
  // it) or out has no room for a terminator.
  int substituteVariables(const char* text, char* out, int outSize);
  // "NUMVARS\t%i", then "VAR\t%s\t%s" for every variable, oldest first. 0.
  int writeVariables(LogSink& journal);
  // 1, 0 or -1 (malformed, which callers count as true) for a condition text; 1 for a missing or
  // empty one, 0 when it names an unknown variable.
  int checkCondition(const char* text);
  // Creates the missing folders of every prefix of path that ends at a separator, after its
  // first three characters: 0, or -1 at the first failure; count tells the folders made. A path
  // longer than 255 characters is refused whole (-1, nothing made).
  int createDirectories(const char* path, int* count);

 protected:
  VariableStore variables;
  int cancelled = 0;
  int finished = 0;
};
