#include "windebug.h"

#include "winhooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Keeps the newest text only, so that a long-running process does not grow without bound.
constexpr size_t captureLimit = size_t(1) << 20;

std::mutex captureMutex;
std::string& capture() {
  static std::string* text = new std::string;  // never destroyed: written to until the very end
  return *text;
}

bool echoToStderr() {
  static const bool echo = [] {
    const char* value = std::getenv("KELO_DEBUG_OUTPUT");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return echo;
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  std::lock_guard<std::mutex> lock(captureMutex);
  std::string& captured = capture();
  captured += text;
  if (captured.size() > captureLimit) captured.erase(0, captured.size() - captureLimit);
  if (echoToStderr()) std::fputs(text, stderr);
}

namespace kwin32::hooks {

std::string debugOutput() {
  std::lock_guard<std::mutex> lock(captureMutex);
  return capture();
}

void clearDebugOutput() {
  std::lock_guard<std::mutex> lock(captureMutex);
  capture().clear();
}

}  // namespace kwin32::hooks
