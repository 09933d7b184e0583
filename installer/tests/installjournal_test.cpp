/*
 * Checks the install journal from both ends: the bytes that writeFields and writeVariables leave
 * in the file, and what readLine, readSavedVariables and readRecords make of such bytes. The
 * reading calls share one file position inside the engine, so their order matters: the two path
 * lines, then the NUMVARS block, then the records. RecordingHandler turns what readRecords hands
 * over into strings that are compared in order, and RecordingLog holds the messages about refused
 * records.
 */
#include "installer/installjournal.h"

#include "installer/wininstallengine.h"
#include "installer/logsink.h"

#include "installertestsupport.h"
#include "recordinglog.h"

#include <gtest/gtest.h>

#include <wincrt.h>

#include <string>
#include <vector>

namespace {

std::string actionName(JournalAction action) {
  return action == JournalAction::replace ? "replace" : action == JournalAction::create ? "create" : "add";
}

// Every record as a line: kind, then its fields joined by '|'.
class RecordingHandler : public JournalRecordHandler {
 public:
  void directoryRecord(int count, const std::string& directory) override {
    records.push_back("dir " + std::to_string(count) + "|" + directory);
  }
  void createdFileRecord(const std::string& path) override { records.push_back("file|" + path); }
  void environmentRecord(JournalAction action, const std::vector<std::string>& fields) override {
    records.push_back("env " + actionName(action) + joined(fields));
  }
  void iniRecord(JournalAction action, const std::vector<std::string>& fields) override {
    records.push_back("ini " + actionName(action) + joined(fields));
  }
  void shortcutRecord(const std::string& path) override { records.push_back("shortcut|" + path); }

  std::vector<std::string> records;

 private:
  // Puts '|' before a field rather than between two, so an empty field still shows up in the
  // expected text.
  static std::string joined(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& field : fields) out += "|" + field;
    return out;
  }
};

// Members are built in declaration order: path needs scratch, and scratch is destroyed after the
// engine that reads from its folder.
class JournalTest : public ::testing::Test {
 protected:
  // Opens text as a journal the way the uninstaller does, past its two path lines.
  void openJournal(const std::string& text) {
    InstallerScratch::writeFile(path, text);
    ASSERT_EQ(engine.open(path.c_str(), 0, 1), 0);
    std::string line;
    // Two reads move the engine's file to the third line, where readSavedVariables expects
    // NUMVARS.
    ASSERT_TRUE(InstallJournal::readLine(engine.getJournalFile(), &line));
    ASSERT_TRUE(InstallJournal::readLine(engine.getJournalFile(), &line));
  }
  // A negative answer from getVariable means an unknown name. An empty value answers zero or more,
  // so it gives "" and not "<unknown>".
  std::string valueOf(const char* name) {
    char value[256];
    return engine.getVariable(name, value, sizeof(value)) >= 0 ? value : "<unknown>";
  }

  InstallerScratch scratch{"installer-journal"};
  std::string path = scratch.path("install.log");
  WinInstallEngine engine;
  RecordingHandler handler;
  RecordingLog log;
};

TEST_F(JournalTest, TheWriterKeepsThePlainLayout) {
  FileLogSink journal;
  ASSERT_EQ(journal.openFile(path.c_str(), 0), 0);
  journal.flags = 0;
  engine.setVariable("dir", "C:\\Kelo\\");
  engine.setVariable("sel", "1");
  InstallJournal::writeFields(journal, {"C:\\Kelo\\uninstall.xml"});
  InstallJournal::writeFields(journal, {"C:\\Kelo\\backup.bin"});
  // The count line comes first, then one VAR line per variable in the order they were set, here
  // dir and sel.
  engine.writeVariables(journal);
  InstallJournal::writeFields(journal, {"DIR", "2", "C:\\A\\B\\"});
  InstallJournal::writeFields(journal, {"FILE", "CREATE", "C:\\A\\B\\new.txt"});
  InstallJournal::writeFields(journal, {"FILE", "OVER", "C:\\A\\old.txt"});
  InstallJournal::writeFields(journal, {"ENV", "ADD", "PATH", ";C:\\Kelo"});
  InstallJournal::writeFields(journal, {"INI", "REPLACE", "C:\\h\\plugin.ini", "Directories", "Kelo", "C:\\Old"});
  InstallJournal::writeFields(journal, {"SHORTCUT", "CREATE", "C:\\Menu\\Kelo.lnk"});
  // The file is read while the sink is still open, so the writes must have reached it already.
  // Single tabs part the fields, and backslashes are not doubled in the file.
  EXPECT_EQ(InstallerScratch::readFile(path),
            "C:\\Kelo\\uninstall.xml\r\nC:\\Kelo\\backup.bin\r\nNUMVARS\t2\r\nVAR\tdir\tC:\\Kelo\\\r\nVAR\tsel\t1\r\n"
            "DIR\t2\tC:\\A\\B\\\r\nFILE\tCREATE\tC:\\A\\B\\new.txt\r\nFILE\tOVER\tC:\\A\\old.txt\r\n"
            "ENV\tADD\tPATH\t;C:\\Kelo\r\nINI\tREPLACE\tC:\\h\\plugin.ini\tDirectories\tKelo\tC:\\Old\r\n"
            "SHORTCUT\tCREATE\tC:\\Menu\\Kelo.lnk\r\n");
}

TEST_F(JournalTest, ValuesWithLineBreaksAndLongRecordsReadBackWhole) {
  // Holds the bytes that structure a record, tab, CR and LF, and the escape byte itself. The
  // literal is split before "d" because d is a hex digit and would be read as part of \x1B.
  const std::string awkward = "a\tb\r\nc\x1B" "d\x1Bn";
  const std::string longPath = "C:\\" + std::string(3000, 'p');
  {
    FileLogSink journal;
    ASSERT_EQ(journal.openFile(path.c_str(), 0), 0);
    journal.flags = 0;
    engine.setVariable("typed", awkward.c_str());
    engine.setVariable("blanks", "  padded  ");
    engine.setVariable("empty", "");
    InstallJournal::writeFields(journal, {"x.xml"});
    InstallJournal::writeFields(journal, {"x.bin"});
    engine.writeVariables(journal);
    InstallJournal::writeFields(journal, {"ENV", "REPLACE", "PATH", awkward + std::string(2000, 'v')});
    InstallJournal::writeFields(journal, {"FILE", "CREATE", longPath});
  }
  // "x.xml" fills bytes 0 to 4 and CR byte 5, so the first LF has to be at 6.
  EXPECT_EQ(InstallerScratch::readFile(path).find('\n'), std::string("x.xml\r").size());
  // A second engine starts without the variables set above, so its answers must come from the
  // file.
  WinInstallEngine reader;
  ASSERT_EQ(reader.open(path.c_str(), 0, 1), 0);
  std::string line;
  InstallJournal::readLine(reader.getJournalFile(), &line);
  InstallJournal::readLine(reader.getJournalFile(), &line);
  ASSERT_EQ(reader.readSavedVariables(), 0);
  char value[256];
  reader.getVariable("typed", value, sizeof(value));
  EXPECT_EQ(std::string(value), awkward);
  reader.getVariable("blanks", value, sizeof(value));
  EXPECT_EQ(std::string(value), "  padded  ");
  // empty is the third variable written; the answer 2, not a negative one, shows that it is known
  // although its value has no characters.
  EXPECT_EQ(reader.getVariable("empty", value, sizeof(value)), 2);
  InstallJournal::readRecords(reader.getJournalFile(), handler, &log);
  EXPECT_EQ(handler.records, (std::vector<std::string>{"env replace|PATH|" + awkward + std::string(2000, 'v'),
                                                      "file|" + longPath}));
}

TEST_F(JournalTest, RecordsAreReadByKindPrefixAndTabRuns) {
  // A kind or action matches when the text starts with it, so DIRX, CREATED, ENVX and ADDITION
  // still count, and a run of tabs parts fields like a single one. Of the 19 records 11 reach the
  // handler. FILE OVER, REG, INI ADD, SHORTCUT REPLACE, the two NONE actions, the unknown line and
  // the empty line are passed over without a message.
  openJournal("a.xml\r\nb.bin\r\nNUMVARS\t0\r\n"
              "DIR\t\t2\t\tC:\\A\\B\\\r\n"
              "DIRX\t1\tC:\\A\\\r\n"
              "FILE\tCREATE\tC:\\A\\new.txt\r\n"
              "FILE\tOVER\tC:\\A\\old.txt\r\n"
              "FILE\tCREATED\tC:\\A\\x.txt\r\n"
              "REG\tCREATE\tHKLM\\x\r\n"
              "ENV\tREPLACE\tKELO\told value\r\n"
              "ENV\t\tCREATE\tKELO_ROOT\r\n"
              "ENV\tADD\tPATH\t;C:\\Kelo\r\n"
              "ENV\tNONE\r\n"
              "ENVX\tADDITION\tPATH\tx\r\n"
              "INI\tREPLACE\tf.ini\ts\tk\told\r\n"
              "INI\tCREATE\tf.ini\ts\tk\tnew\r\n"
              "INI\tADD\tf.ini\ts\tk\tv\r\n"
              "INI\tNONE\r\n"
              "SHORTCUT\tCREATE\tC:\\Menu\\Kelo.lnk\r\n"
              "SHORTCUT\tREPLACE\tC:\\x.lnk\r\n"
              "something else\r\n"
              "\r\n");
  ASSERT_EQ(engine.readSavedVariables(), 0);
  InstallJournal::readRecords(engine.getJournalFile(), handler, &log);
  EXPECT_EQ(handler.records,
            (std::vector<std::string>{"dir 2|C:\\A\\B\\", "dir 1|C:\\A\\", "file|C:\\A\\new.txt", "file|C:\\A\\x.txt",
                                      "env replace|KELO|old value", "env create|KELO_ROOT", "env add|PATH|;C:\\Kelo",
                                      "env add|PATH|x", "ini replace|f.ini|s|k|old", "ini create|f.ini|s|k|new",
                                      "shortcut|C:\\Menu\\Kelo.lnk"}));
  EXPECT_EQ(log.text, "");
}

TEST_F(JournalTest, FolderCountsOutsideTheirPathAreIgnored) {
  openJournal("a\r\nb\r\nNUMVARS\t0\r\nDIR\t-1\tC:\\A\\B\\\r\nDIR\t0\tC:\\A\\\r\nDIR\t3\tC:\\A\\B\\\r\n"
              "DIR\tx\tC:\\A\\\r\nDIR\t2\tC:\\A\\B\\\r\n");
  ASSERT_EQ(engine.readSavedVariables(), 0);
  InstallJournal::readRecords(engine.getJournalFile(), handler, &log);
  EXPECT_EQ(handler.records, (std::vector<std::string>{"dir 2|C:\\A\\B\\"}));
  EXPECT_EQ(log.text,
            "Ignoring folder record with -1 level(s) for C:\\A\\B\\\r\n"
            "Ignoring folder record with 0 level(s) for C:\\A\\\r\n"
            "Ignoring folder record with 3 level(s) for C:\\A\\B\\\r\n"
            "Ignoring folder record with 0 level(s) for C:\\A\\\r\n");
}

TEST_F(JournalTest, AnUnfinishedLastRecordIsNotActedOn) {
  // Without its line end the last path may be just the beginning of a longer one, so C:\A\data
  // cannot be taken for the file that was created.
  openJournal("a\r\nb\r\nNUMVARS\t0\r\nFILE\tCREATE\tC:\\A\\new.txt\r\nFILE\tCREATE\tC:\\A\\data");
  ASSERT_EQ(engine.readSavedVariables(), 0);
  InstallJournal::readRecords(engine.getJournalFile(), handler, &log);
  EXPECT_EQ(handler.records, (std::vector<std::string>{"file|C:\\A\\new.txt"}));
  EXPECT_EQ(log.text, "Ignoring the unfinished record FILE\tCREATE\tC:\\A\\data\r\n");
}

struct VariablesCase {
  const char* lines;
  int result;
  const char* records;  // what the record loop still sees
};

class SavedVariables : public JournalTest, public ::testing::WithParamInterface<VariablesCase> {};

TEST_P(SavedVariables, EndAtTheFirstMalformedLine) {
  // The SHORTCUT line is a marker behind the variables: it shows up in the result if reading
  // stopped before it, and is missing if readSavedVariables consumed it.
  openJournal(std::string("a\r\nb\r\n") + GetParam().lines + "SHORTCUT\tCREATE\tC:\\s.lnk\r\n");
  engine.setVariable("old", "kept");
  EXPECT_EQ(engine.readSavedVariables(), GetParam().result);
  InstallJournal::readRecords(engine.getJournalFile(), handler, &log);
  std::string seen;
  for (const std::string& record : handler.records) seen += record + ";";
  EXPECT_EQ(seen, GetParam().records);
}

// A bad count stops at once, so the VAR line after "NUMVARS x" falls to the record loop, which
// ignores it. With a count of 2 and a broken second VAR line, the broken line is used up and FILE
// is the next one read.
INSTANTIATE_TEST_SUITE_P(
    Journals, SavedVariables,
    ::testing::Values(VariablesCase{"NUMVARS\t0\r\n", 0, "shortcut|C:\\s.lnk;"},
                      VariablesCase{"NUMVARS\tx\r\nVAR\ta\t1\r\nFILE\tCREATE\tC:\\f\r\n", -1, "file|C:\\f;shortcut|C:\\s.lnk;"},
                      VariablesCase{"NUMVARS\t2\r\nVAR\ta\t1\r\nVAR broken\r\nFILE\tCREATE\tC:\\f\r\n", -1,
                                    "file|C:\\f;shortcut|C:\\s.lnk;"},
                      VariablesCase{"NUMVARS\t2\r\nVAR\t\ta\t\t1\r\nVAR\told\tnew\r\n", 0, "shortcut|C:\\s.lnk;"},
                      // Too few VAR lines: the record after them is consumed as the malformed one.
                      VariablesCase{"NUMVARS\t3\r\nVAR\ta\t\r\nVAR\tb\t2\r\n", -1, ""}));

TEST_F(JournalTest, ReadVariablesReplaceThoseOfTheSameName) {
  // "old" exists before the read and takes the file's value, while "other" is not in the file and
  // keeps its own. The blanks around z belong to the value.
  openJournal("a\r\nb\r\nNUMVARS\t3\r\nVAR\told\tnew\r\nVAR\tempty\t\r\nVAR\tlast\t z \r\n");
  engine.setVariable("old", "kept");
  engine.setVariable("other", "x");
  ASSERT_EQ(engine.readSavedVariables(), 0);
  EXPECT_EQ(valueOf("old"), "new");
  EXPECT_EQ(valueOf("empty"), "");
  EXPECT_EQ(valueOf("last"), " z ");
  EXPECT_EQ(valueOf("other"), "x");
}

TEST(JournalEscapes, RoundTripEveryByte) {
  std::string all;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string escaped = InstallJournal::escapeField(all);
  EXPECT_EQ(escaped.find_first_of("\t\r\n"), std::string::npos);
  EXPECT_EQ(InstallJournal::unescapeField(escaped), all);
  EXPECT_EQ(InstallJournal::escapeField("C:\\plain path"), "C:\\plain path");
  // An escape byte that no writer produced stays as it is.
  EXPECT_EQ(InstallJournal::unescapeField("a\x1Bzb\x1B"), "a\x1Bzb\x1B");
}

}  // namespace
