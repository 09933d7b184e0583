// The install journal: a text file of CR LF lines whose fields are separated by TABs. Lines 1
// and 2 name the uninstall description and the backup file, then come the saved variables
// ("NUMVARS", "VAR" lines) and the records of every change, in the order they were made.
//
// A field that holds a TAB, CR, LF or the escape byte 0x1B is written with each of them as the
// escape byte followed by 't', 'r', 'n' or 'e', so that no value can break its line; a line
// without them is written exactly as the plain format, and reads back as before.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "installer/logsink.h"

class InstallEngine;

// What the sub-kind at the start of an ENV, INI or SHORTCUT payload says.
enum class JournalAction { replace, create, add };

// Receives the records of a journal as the reader meets them; nothing here touches a file.
class JournalRecordHandler {
 public:
  virtual ~JournalRecordHandler() = default;
  // A DIR record whose count lies between 1 and the levels of its directory.
  virtual void directoryRecord(int count, const std::string& directory) = 0;
  // A FILE record whose mode begins with "CREATE": the installation made the file.
  virtual void createdFileRecord(const std::string& path) = 0;
  // A FILE record of another mode: the installation overwrote the file, which the backup
  // restores; nothing to do here but for a run stopped midway.
  virtual void overwrittenFileRecord(const std::string&) {}
  // ENV payloads: replace (name, old value), create (name), add (name, added text).
  virtual void environmentRecord(JournalAction action, const std::vector<std::string>& fields) = 0;
  // INI payloads: replace (file, section, key, old value), create (file, section, key, value).
  virtual void iniRecord(JournalAction action, const std::vector<std::string>& fields) = 0;
  // A SHORTCUT CREATE payload: the shortcut file.
  virtual void shortcutRecord(const std::string& path) = 0;
};

// The writer of an installation's journal: every line is one step of the installation.
class JournalSink : public FileLogSink {
 public:
  void write(const char* bytes, int length) override;
};

class InstallJournal {
 public:
  // Writes the fields joined by TABs, each escaped, as one whole line (no length limit): false
  // when the journal has failed, so the change the line describes must not be made.
  static bool writeFields(LogSink& journal, std::initializer_list<std::string_view> fields);

  static std::string escapeField(std::string_view field);
  // Gives back the bytes escapeField was given; an escape byte before any other byte stays.
  static std::string unescapeField(std::string_view field);

  // Reads the next line of any length without its line end; false at the end of the file.
  static bool readLine(FILE* file, std::string* line);
  // Reads "NUMVARS" and that many "VAR" lines into the engine's variables (setVariable, each
  // replacing one of the same name): 0, or -1 at the first malformed line, which is consumed.
  static int readVariables(FILE* file, InstallEngine& engine);
  // Hands every further record to handler. Kinds are recognised by prefix, in the order DIR,
  // FILE, REG, ENV, INI, SHORTCUT; REG, NONE payloads, FILE modes other than CREATE and unknown
  // lines are skipped. A DIR count outside 1 .. the directory's levels, and a last line without
  // its line end (unfinished), are skipped with a line in log (when given).
  static void readRecords(FILE* file, JournalRecordHandler& handler, LogSink* log);

  // The start of the field after the one at `at`, past the run of TABs between them; npos when
  // no TAB follows.
  static size_t skipToNextField(std::string_view line, size_t at);
  // The folder levels a DIR record can have made for directory: its separators after the first
  // three characters.
  static int directoryLevels(std::string_view directory);
};
