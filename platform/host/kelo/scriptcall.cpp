/*
 * Turns one --call of the command line into a call of a published function, in two stages. The
 * constructor resolves the interface and the function and checks the argument, throwing InputError
 * on a mismatch, so nothing is dispatched for a malformed call. run then relies on those checks,
 * dispatches at the host's current time and prints the result as one line.
 */
#include "host/kelo/scriptcall.h"

#include "host/coreinterface.h"
#include "host/functionpublishing.h"
#include "host/kelo/programerror.h"
#include "host/renderer.h"

#include <charconv>
#include <ostream>

namespace {

[[noreturn]] void fail(const std::string &name, const std::string &message) {
  throw InputError("--call " + name + ": " + message + " (see kelo --help)");
}

} // namespace

ScriptCall::ScriptCall(const CommandLine::Call &call, Renderer &renderer)
    : name_(call.interfaceName + "." + call.functionName + (call.argument ? "=" + *call.argument : "")),
      argument_(call.argument) {
  FPInterfaceDesc *desc = findPublishedInterface(call.interfaceName);
  if (desc == nullptr)
    fail(name_, "no interface \"" + call.interfaceName + "\" is published");
  // A core interface is the host's; any other is a part of the renderer, which hands it out by
  // its id.
  interface_ = (desc->flags & FP_CORE) ? GetCOREInterface(desc->GetID())
                                       : static_cast<FPInterface *>(renderer.GetInterface(desc->GetID()));
  if (interface_ == nullptr)
    fail(name_, "the scene's renderer does not offer \"" + call.interfaceName + "\"");
  // function_ points into the descriptor's own table, so the descriptor must outlive this object.
  for (const FPFunctionDef &function : desc->functions)
    if (function.internalName == call.functionName)
      function_ = &function;
  if (function_ == nullptr)
    fail(name_, "\"" + call.interfaceName + "\" has no function \"" + call.functionName + "\"");
  // The argument gives the first parameter; keyword parameters may be left out.
  size_t required = 0;
  // One plain and one keyword parameter give required 1 and count 2: the argument is then
  // mandatory and fills the first.
  for (const FPParamDef &param : function_->params)
    required += param.keyArg ? 0 : 1;
  const size_t count = function_->params.size();
  if (required > 1)
    fail(name_, "the function takes " + std::to_string(required) + " arguments; one at most can be given");
  if (count == 0 && argument_)
    fail(name_, "the function takes no argument");
  if (required == 1 && !argument_)
    fail(name_, "the function takes an argument: " + call.interfaceName + "." + call.functionName + "=" +
                    function_->params[0].internalName);
  // Without an argument the type check below is skipped, so a function with only keyword
  // parameters passes whatever their types.
  if (!argument_)
    return;
  const ParamType2 type = function_->params[0].type;
  if (type == TYPE_INT) {
    const std::string &text = *argument_;
    // Parsing stops at the first character that doesn't fit: "12x" yields 12 but leaves end before
    // the x, hence the comparison. A number too large for intArgument_ sets error.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), intArgument_);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
      fail(name_, "\"" + text + "\" is not a whole number");
  } else if (type != TYPE_FILENAME) {
    fail(name_, "the function's argument cannot be given on the command line");
  }
}

void ScriptCall::run(std::ostream &out) {
  FPParams params;
  if (argument_) {
    const FPValue value = function_->params[0].type == TYPE_INT ? FPValue(intArgument_)
                                                                : FPValue(TYPE_FILENAME, argument_->c_str());
    // Keyword parameters left out are not appended, so the list holds at most one value.
    params.params.Append(1, &value);
  }
  FPValue result;
  const FPStatus status = interface_->_dispatch_fn(function_->id, GetCOREInterface()->GetTime(), result, &params);
  if (status != FPS_OK)
    throw ProgramError(exitFailure, name_ + " failed (status " + std::to_string(status) + ")");
  // A null file name prints as an empty line.
  if (result.type == TYPE_FILENAME)
    out << (result.s ? result.s : "") << std::endl;
  else
    out << result.i << std::endl;
}
