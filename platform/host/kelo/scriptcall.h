// A call of a function that the scene's renderer publishes, as a script would make it: checked
// against the host's published interfaces before anything renders, made after the render.
#pragma once

#include "host/kelo/commandline.h"

#include <iosfwd>
#include <optional>
#include <string>

class FPInterface;
class Renderer;
struct FPFunctionDef;

class ScriptCall {
public:
  // Throws InputError when no interface of that name is published, the renderer does not hand
  // it out (core interfaces are the host's), it has no such function, or the argument does not
  // fit: one given where the function takes none, none where it needs one, a value its type
  // cannot hold, or a function with more parameters that are not keyword parameters than the
  // command line can give. The argument gives the function's first parameter.
  ScriptCall(const CommandLine::Call &call, Renderer &renderer);

  // Calls the function through the interface's dispatch at the host's current time and writes
  // its result to out on a line of its own. Throws ProgramError (exit status 1) when the
  // dispatch does not succeed.
  void run(std::ostream &out);

private:
  // The call as the command line gave it.
  std::string name_;
  FPInterface *interface_ = nullptr;
  const FPFunctionDef *function_ = nullptr;
  std::optional<std::string> argument_;
  int intArgument_ = 0;
};
