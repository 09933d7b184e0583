// The crash marker as the calling thread last set it. Render threads mark their own risky
// sections at once, so the exception report of a thread prints its own marker rather than the
// one another thread wrote last.
#pragma once

// Owner and file, then line and label, lie in pairs: a step that moves the marker on by line and
// label stores the pair at once.
struct ThreadCrashMarker {
  const void* owner = nullptr;  // the log object whose marker this is; null until set
  const char* file = "";
  int line = 0;
  const char* label = "";
};

inline thread_local ThreadCrashMarker threadCrashMarker;
