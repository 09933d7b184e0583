/*
 * Keeps a process-wide stack of command modes, separate from the one inside Interface, in which
 * the top mode is the entered one and is exited when covered or removed.
 */
#include "host/commandmode.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<CommandMode *> &stack() {
  static std::vector<CommandMode *> modes;
  return modes;
}

} // namespace

void PushCommandMode(CommandMode *mode) {
  if (mode == nullptr) return;
  if (!stack().empty()) stack().back()->ExitMode();
  stack().push_back(mode);
  mode->EnterMode();
}

void PopCommandMode() {
  if (stack().empty()) return;
  CommandMode *top = stack().back();
  stack().pop_back();
  top->ExitMode();
  if (!stack().empty()) stack().back()->EnterMode();
}

void DeleteMode(CommandMode *mode) {
  if (mode == nullptr || std::find(stack().begin(), stack().end(), mode) == stack().end()) return;
  const bool active = stack().back() == mode;
  // Removed before ExitMode runs, so GetCommandMode no longer answers with this mode during that
  // call.
  std::erase(stack(), mode);
  if (!active) return;
  mode->ExitMode();
  if (!stack().empty()) stack().back()->EnterMode();
}

CommandMode *GetCommandMode() { return stack().empty() ? nullptr : stack().back(); }
