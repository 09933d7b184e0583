/*
 * Turns lists of fields into journal lines, and lines back into calls on a handler. Writing
 * escapes and joins the fields and gives the sink one complete line; reading cuts a line at its
 * TABs and then unescapes each piece, so an escaped TAB is not taken for a separator. The readers
 * share the file position: readVariables must start at the NUMVARS line, behind the two lines that
 * open a journal, and readRecords continues from there.
 */
#include "installer/installjournal.h"

#include "installer/installengine.h"
#include "installer/logsink.h"
#include "installer/stophook.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char escapeByte = '\x1B';

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Splits the line after its first field into count fields, the last taking the rest of the
// line; false when the line ends before the last field begins.
bool splitFields(std::string_view line, int count, std::vector<std::string>* fields) {
  // Offset 0 lies in the record kind, so this skip lands on the field behind it. A line that ends
  // with its separator gives the line's length, not npos, so an empty last field still counts:
  // VAR, TAB, name, TAB gives the name and an empty value.
  size_t at = InstallJournal::skipToNextField(line, 0);
  for (int i = 0; i < count; ++i) {
    if (at == std::string_view::npos) return false;
    const bool last = i == count - 1;
    fields->push_back(InstallJournal::unescapeField(last ? line.substr(at) : line.substr(at, line.find('\t', at) - at)));
    if (!last) at = InstallJournal::skipToNextField(line, at);
  }
  return true;
}

// The sub-kind of a payload, compared as the uninstaller always has: REPLACE, CREATE, then ADD
// where it applies. False for any other sub-kind ("NONE" among them).
bool actionOf(std::string_view payload, bool addAllowed, JournalAction* action) {
  if (startsWith(payload, "REPLACE")) *action = JournalAction::replace;
  else if (startsWith(payload, "CREATE")) *action = JournalAction::create;
  else if (addAllowed && startsWith(payload, "ADD")) *action = JournalAction::add;
  else return false;
  return true;
}

// Fields of an ENV or INI record after its kind, the sub-kind included.
int payloadFields(JournalAction action, bool ini) {
  // For INI, sub-kind, file, section, key and value make 5. For ENV, CREATE has sub-kind and name,
  // 2; REPLACE and ADD carry a text as well, 3.
  if (ini) return 5;
  return action == JournalAction::create ? 2 : 3;
}

}  // namespace

std::string InstallJournal::escapeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    switch (c) {
      case '\t': out += "\x1Bt"; break;
      case '\r': out += "\x1Br"; break;
      case '\n': out += "\x1Bn"; break;
      // The literal is split because e is a hexadecimal digit: written in one piece, \x1Be would
      // be read as a single escape with the value 0x1BE.
      case escapeByte: out += "\x1B" "e"; break;
      default: out += c;
    }
  }
  return out;
}

std::string InstallJournal::unescapeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != escapeByte || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    switch (field[i + 1]) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 'e': out += escapeByte; break;
      // An unknown pair keeps its escape byte and does not skip the byte after it, which is
      // examined on its own: escape, escape, t gives escape and TAB.
      default: out += field[i]; continue;
    }
    ++i;
  }
  return out;
}

void JournalSink::write(const char* bytes, int length) {
  FileLogSink::write(bytes, length);
  StopHook::passed("journal");
}

bool InstallJournal::writeFields(LogSink& journal, std::initializer_list<std::string_view> fields) {
  std::string line;
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) line += '\t';
    first = false;
    line += escapeField(field);
  }
  journal.writeLine(line.c_str());
  return !journal.hasFailed();
}

bool InstallJournal::readLine(FILE* file, std::string* line) {
  line->clear();
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') *line += static_cast<char>(c);
  // Text that meets the end of the file without a line end still counts as a line and leaves feof
  // set, by which readRecords knows it as unfinished. An empty line in the middle returns true.
  if (c == EOF && line->empty()) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

size_t InstallJournal::skipToNextField(std::string_view line, size_t at) {
  size_t tab = line.find('\t', at);
  if (tab == std::string_view::npos) return tab;
  while (tab < line.size() && line[tab] == '\t') ++tab;
  return tab;
}

int InstallJournal::directoryLevels(std::string_view directory) {
  int levels = 0;
  for (size_t i = 3; i < directory.size(); ++i) levels += directory[i] == '\\' || directory[i] == '/';
  return levels;
}

// A count of 0 or less reads no VAR line and succeeds. Variables set before a malformed line keep
// their new values although the result is -1.
int InstallJournal::readVariables(FILE* file, InstallEngine& engine) {
  std::string line;
  int count = 0;
  if (!readLine(file, &line) || std::sscanf(line.c_str(), "NUMVARS\t%i", &count) != 1) return -1;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> fields;
    if (!readLine(file, &line) || !startsWith(line, "VAR\t") || !splitFields(line, 2, &fields)) return -1;
    engine.setVariable(fields[0].c_str(), fields[1].c_str());
  }
  return 0;
}

void InstallJournal::readRecords(FILE* file, JournalRecordHandler& handler, LogSink* log) {
  std::string text;
  while (readLine(file, &text)) {
    // A line without its line end was being written when its run stopped or its disk filled:
    // a path in it may be cut and name another file.
    if (std::feof(file)) {
      if (log) logPrintf(*log, "Ignoring the unfinished record %s", text.c_str());
      break;
    }
    const std::string_view line(text);
    std::vector<std::string> fields;
    JournalAction action;
    if (startsWith(line, "DIR")) {
      if (!splitFields(line, 2, &fields)) continue;
      const int count = std::atoi(fields[0].c_str());
      if (count >= 1 && count <= directoryLevels(fields[1]))
        handler.directoryRecord(count, fields[1]);
      else if (log)
        logPrintf(*log, "Ignoring folder record with %d level(s) for %s", count, fields[1].c_str());
    } else if (startsWith(line, "FILE")) {
      if (!splitFields(line, 2, &fields)) continue;
      if (startsWith(fields[0], "CREATE"))
        handler.createdFileRecord(fields[1]);
      else
        handler.overwrittenFileRecord(fields[1]);
    } else if (startsWith(line, "REG")) {
      continue;
    } else if (startsWith(line, "ENV") || startsWith(line, "INI")) {
      const bool ini = startsWith(line, "INI");
      // The number of fields depends on the sub-kind, so the line is split twice: once with the
      // whole payload as one field to find the action, then into its proper parts.
      if (!splitFields(line, 1, &fields) || !actionOf(fields[0], !ini, &action)) continue;
      fields.clear();
      if (!splitFields(line, payloadFields(action, ini), &fields)) continue;
      fields.erase(fields.begin());
      if (ini)
        handler.iniRecord(action, fields);
      else
        handler.environmentRecord(action, fields);
    } else if (startsWith(line, "SHORTCUT")) {
      if (splitFields(line, 2, &fields) && startsWith(fields[0], "CREATE")) handler.shortcutRecord(fields[1]);
    }
  }
}
