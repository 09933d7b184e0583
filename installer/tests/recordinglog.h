// A log for the tests: keeps every byte written, and the lines without their CR LF.
#pragma once

#include "installer/logsink.h"

#include <string>
#include <vector>

class RecordingLog : public LogSink {
 public:
  RecordingLog() { flags = 0; }
  void write(const char* bytes, int length) override {
    text.append(bytes, static_cast<size_t>(length));
    pending.append(bytes, static_cast<size_t>(length));
    for (size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2))
      lines.push_back(pending.substr(0, end));
  }

  std::string text;
  std::vector<std::string> lines;

 private:
  std::string pending;
};
