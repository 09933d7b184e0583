// Waiting in tests for what another thread does.
#pragma once

#include <windows.h>

// Waits (up to 10 s) until the condition holds; false when it never did.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 10000; ++i) {
    if (condition()) return true;
    Sleep(1);
  }
  return condition();
}
