// A log object started the way the host starts it (console and log file), with the drive root in
// a fresh folder, a fixed local time and tick count, and helpers that read what the log wrote
// since the last mark: console records, file lines and host log entries.
#pragma once

#include "foundation/klmaxrendprog.h"
#include "foundation/tests/consolerecords.h"
#include "host/coreinterface.h"
#include "host/rendprogresscallback.h"
#include "testing/tempfolder.h"
#include "winhooks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// The time stamp of every line while the local time is fixed by LogTest.
inline const std::string stamp = "[2026/Mar/7|09:05:03] ";

// Records what the log shows to the host and answers its progress operation as scripted.
class RecordingHost : public RendProgressCallback {
 public:
  void SetTitle(const char* title) override { titles.push_back(title); }
  int Progress(int done, int total) override {
    progress.emplace_back(done, total);
    return answer;
  }

  int answer = 1;
  std::vector<std::string> titles;
  std::vector<std::pair<int, int>> progress;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SYSTEMTIME time{2026, 3, 6, 7, 9, 5, 3, 0};
    kwin32::hooks::setLocalTime(&time);
    kwin32::hooks::setTickCount(10000);
    GetCOREInterface()->Log()->clearEntries();
    kwin32::hooks::clearDebugOutput();
    log.initConsole(1);
    waitForConsole(log.console());
    mark();
  }
  void TearDown() override {
    log.closeLog();
    kwin32::hooks::setLocalTime(nullptr);
    kwin32::hooks::setTickCount(std::nullopt);
  }

  // What a drive path maps to under this test's root.
  std::string mapped(const std::string& drivePath) const { return folder_ + "/c/" + drivePath.substr(3); }
  // The bytes of a file of drive c.
  std::string bytesOf(const std::string& drivePath) const {
    std::ifstream in(mapped(drivePath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The lines of a file written in text mode; fails the test on a line end without carriage
  // return.
  std::vector<std::string> linesOf(const std::string& drivePath) const {
    std::string bytes = bytesOf(drivePath);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', start)) {
      EXPECT_TRUE(end > start && bytes[end - 1] == '\r') << "line " << lines.size() << " of " << drivePath;
      lines.push_back(bytes.substr(start, end > start ? end - start - 1 : 0));
      start = end + 1;
    }
    EXPECT_EQ(start, bytes.size()) << "unterminated last line in " << drivePath;
    return lines;
  }

  void mark() {
    consoleMark_ = consoleRecords(log.console()).size();
    fileMark_ = linesOf("c:/kelolog.txt").size();
    hostMark_ = GetCOREInterface()->Log()->entries().size();
  }
  std::vector<ConsoleRecord> consoleSinceMark() {
    std::vector<ConsoleRecord> records = consoleRecords(log.console());
    return {records.begin() + static_cast<long>(std::min(consoleMark_, records.size())), records.end()};
  }
  std::vector<std::string> fileSinceMark() {
    std::vector<std::string> lines = linesOf("c:/kelolog.txt");
    return {lines.begin() + static_cast<long>(std::min(fileMark_, lines.size())), lines.end()};
  }
  std::vector<LogSys::Entry> hostSinceMark() {
    std::vector<LogSys::Entry> entries = GetCOREInterface()->Log()->entries();
    return {entries.begin() + static_cast<long>(std::min(hostMark_, entries.size())), entries.end()};
  }

  TempFolder temp_{"kelo-log"};
  std::string folder_ = temp_.path();
  ScopedDriveRoot root_{folder_};
  KLMAXRendProg log;

 private:
  size_t consoleMark_ = 0;
  size_t fileMark_ = 0;
  size_t hostMark_ = 0;
};
