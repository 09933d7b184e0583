// Fuzz target of the journal reader: the bytes are a journal, opened as the uninstaller opens
// it; its first two lines, its variables and its records are read, the records going to a
// handler that only counts them and never touches a file.
#include "installer/fuzz/fuzztargets.h"

#include "installer/fuzz/fuzzinput.h"
#include "installer/wininstallengine.h"
#include "installer/installjournal.h"

#include <cstdio>
#include <string>

namespace {

class CountingHandler : public JournalRecordHandler {
 public:
  void directoryRecord(int count, const std::string& directory) override {
    if (count < 1 || count > InstallJournal::directoryLevels(directory)) __builtin_trap();
    ++records;
  }
  void createdFileRecord(const std::string&) override { ++records; }
  void environmentRecord(JournalAction action, const std::vector<std::string>& fields) override {
    if (fields.size() != (action == JournalAction::create ? 1u : 2u)) __builtin_trap();
    ++records;
  }
  void iniRecord(JournalAction, const std::vector<std::string>& fields) override {
    if (fields.size() != 4) __builtin_trap();
    ++records;
  }
  void shortcutRecord(const std::string&) override { ++records; }

  int records = 0;
};

}  // namespace

int fuzzJournalReader(const uint8_t* data, size_t size) {
  const std::string path = writeFuzzInput("journal", data, size);
  if (path.empty()) return 0;
  WinInstallEngine engine;
  if (engine.open(path.c_str(), 0, 1) == 0) {
    std::string line;
    InstallJournal::readLine(engine.getJournalFile(), &line);
    InstallJournal::readLine(engine.getJournalFile(), &line);
    engine.readSavedVariables();
    CountingHandler handler;
    InstallJournal::readRecords(engine.getJournalFile(), handler, nullptr);
  }
  std::remove(path.c_str());
  return 0;
}

#ifdef KELO_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzJournalReader(data, size); }
#endif
