// An environment variable set for a scope, such as the render-server switch of a test.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets an environment variable (null: removes it) and puts back what was there.
class ScopedVariable {
public:
  ScopedVariable(const char *name, const char *value) : name(name) {
    if (const char *old = std::getenv(name))
      previous = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedVariable() { previous ? setenv(name, previous->c_str(), 1) : unsetenv(name); }
  ScopedVariable(const ScopedVariable &) = delete;
  ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
  const char *name;
  std::optional<std::string> previous;
};
