/*
 * Runs the console wizard against a scripted engine, with typed input in a temporary file and the
 * output collected in memory, and compares what was printed, what the engine received and what
 * input was left unread. run shows the current page, asks for the fields and then presses Next
 * until the engine is finished or cancelled or a Next fails. The script's steps get the wizard as
 * their argument, so they can call back into it in the middle of a run, as an engine does.
 */
#include "installer/consolewizard.h"

#include "installer/installenginebase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

FieldRecord field(const char* label, const char* variable) {
  // Zeroes the whole record first, so the members not set here have defined values.
  FieldRecord record{};
  std::snprintf(record.label, sizeof(record.label), "%s", label);
  std::snprintf(record.variable, sizeof(record.variable), "%s", variable);
  return record;
}

// An engine whose Next presses run the given steps in turn; the engine is finished after the
// last one. A step answers what Next answers.
class ScriptedEngine : public InstallEngineBase {
 public:
  using Step = std::function<int(WizardUi*)>;

  FieldRecord getField(int index) override { return fields.at(static_cast<size_t>(index)); }
  int getFieldCount() override { return static_cast<int>(fields.size()); }
  int getCurrentPage() override { return 0; }
  int showPage(int index, WizardUi*) override {
    shownPages.push_back(index);
    return 0;
  }
  int isCancelled() override { return cancelled; }
  // An engine without steps is finished from the start; run then asks for the fields and never
  // presses Next.
  int isFinished() override { return next >= steps.size(); }
  int getVariable(const char* name, char* out, int outSize) override {
    const auto found = variables.find(name);
    // The caller's buffer stays untouched here, so the wizard itself has to provide the empty text
    // it shows.
    if (found == variables.end()) return -1;
    std::snprintf(out, static_cast<size_t>(outSize), "%s", found->second.c_str());
    return 0;
  }
  int setVariable(const char* name, const char* value) override {
    variables[name] = value;
    return 0;
  }
  // The counter moves on before the step runs. A failing step is thus counted too, and the engine
  // already reports itself finished during the last one.
  int nextPressed(WizardUi* wizard) override { return steps.at(next++)(wizard); }

  std::vector<FieldRecord> fields;
  std::map<std::string, std::string> variables;
  std::vector<Step> steps;
  std::vector<int> shownPages;
  size_t next = 0;
  int cancelled = 0;
};

// The wizard on the given typed input; output() is what it printed.
class ConsoleRun {
 public:
  explicit ConsoleRun(const std::string& input) {
    in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    // Going from writing to reading on one stream needs a repositioning between the two; it also
    // puts the wizard at the first typed character.
    std::rewind(in);
    out = open_memstream(&buffer, &length);
    wizard = std::make_unique<ConsoleWizard>(in, out);
    wizard->setEngine(&engine);
  }
  // The buffer belongs to the caller of open_memstream and can be freed only after the stream is
  // closed, since closing may still write to it.
  ~ConsoleRun() {
    std::fclose(in);
    std::fclose(out);
    std::free(buffer);
  }
  std::string output() {
    // buffer and length are brought up to date only by a flush or a close, so reading them without
    // this could miss output.
    std::fflush(out);
    return std::string(buffer, length);
  }
  // Uses up the remaining input, which shows how far the wizard has read.
  std::string rest() {
    std::string left;
    for (int c; (c = std::fgetc(in)) != EOF;) left.push_back(static_cast<char>(c));
    return left;
  }

  // Declared before the wizard, which is given its address, and so destroyed after it.
  ScriptedEngine engine;
  std::unique_ptr<ConsoleWizard> wizard;

 private:
  FILE* in = nullptr;
  FILE* out = nullptr;
  char* buffer = nullptr;
  size_t length = 0;
};

const char* const kAsk = "Type new value or <Enter> to keep the default: ";

TEST(ConsoleWizard, AsksEveryFieldThenDrivesTheEngine) {
  // One line answers each field in turn: the empty line keeps Ann, a single blank is a value of
  // its own, and D:\kelo replaces the default.
  ConsoleRun run("\n \nD:\\kelo\nvalue for nothing\n");
  run.engine.fields = {field("Name", "name"), field("Blank", "blank"), field("Folder", "dir"), FieldRecord{}};
  run.engine.variables = {{"name", "Ann"}, {"blank", "x"}, {"dir", "c:\\kelo"}, {"", "hidden"}};
  run.engine.steps = {[](WizardUi* ui) { return ui->addListLine("e", "f", "Copying a.txt", 0, 1); },
                      [](WizardUi*) { return 0; }};
  EXPECT_EQ(run.wizard->run(), 0);
  EXPECT_EQ(run.output(), std::string("Starting installation.\n") + "Name=Ann\n" + kAsk + "Blank=x\n" + kAsk +
                              "Folder=c:\\kelo\n" + kAsk + "=hidden\n" + kAsk + "Copying a.txt\n" +
                              "Installation completed.\n");
  EXPECT_EQ(run.engine.variables["name"], "Ann");
  EXPECT_EQ(run.engine.variables["blank"], " ");
  EXPECT_EQ(run.engine.variables["dir"], "D:\\kelo");
  EXPECT_EQ(run.engine.variables[""], "value for nothing");
  EXPECT_EQ(run.engine.shownPages, std::vector<int>{0});
  EXPECT_EQ(run.engine.next, 2u);
}

// The end of the input counts like a bare Enter: the field keeps its default, nothing is stored
// and the run goes on instead of asking forever.
TEST(ConsoleWizard, AMissingVariableShowsEmpty) {
  ConsoleRun run("");
  run.engine.fields = {field("Serial", "serial")};
  EXPECT_EQ(run.wizard->run(), 0);
  EXPECT_EQ(run.output(), std::string("Starting installation.\nSerial=\n") + kAsk + "Installation completed.\n");
  EXPECT_EQ(run.engine.variables.count("serial"), 0u);
}

// A line of 600 characters is refused as a whole and the question asked again. If just the first
// 511 were taken off, the other 89 would be read as the next answer.
TEST(ConsoleWizard, RefusesATooLongLineAndNeverReadsItsRest) {
  const std::string tooLong(600, 'a');
  const std::string longest(511, 'b');
  ConsoleRun run(tooLong + "\n" + longest + "\n");
  run.engine.fields = {field("Folder", "dir")};
  EXPECT_EQ(run.wizard->run(), 0);
  EXPECT_EQ(run.engine.variables["dir"], longest);
  const std::string printed = run.output();
  EXPECT_NE(printed.find("longer than 511 characters"), std::string::npos);
  size_t asks = 0;
  for (size_t at = printed.find(kAsk); at != std::string::npos; at = printed.find(kAsk, at + 1)) ++asks;
  EXPECT_EQ(asks, 2u);
}

struct MessageCase {
  int kind;
  const char* typed;
  const char* prompt;
  int answer;
};

TEST(ConsoleWizard, MessageBoxesBecomeTypedAnswers) {
  // An answer must be the whole word, in upper or lower case and with either line ending, so
  // "okay" and "y" count as a refusal, like an empty line. Kind 7 prints no prompt and answers 0,
  // but still takes a line.
  const std::vector<MessageCase> cases = {
      {0, "ok\n", "Type 'ok' or 'cancel': ", 1},   {0, "OK\n", "Type 'ok' or 'cancel': ", 1},
      {0, "oK\r\n", "Type 'ok' or 'cancel': ", 1}, {0, "okay\n", "Type 'ok' or 'cancel': ", 0},
      {0, "cancel\n", "Type 'ok' or 'cancel': ", 0}, {0, "\n", "Type 'ok' or 'cancel': ", 0},
      {1, "whatever\n", "Press <Enter>", 1},       {2, "Yes\n", "Type 'yes' or 'no' :", 1},
      {2, "y\n", "Type 'yes' or 'no' :", 0},       {2, "no\n", "Type 'yes' or 'no' :", 0},
      {7, "ok\n", "", 0},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.typed);
    ConsoleRun run(std::string(c.typed) + "next\n");
    EXPECT_EQ(run.wizard->messageBox("Remove the old version?", c.kind), c.answer);
    EXPECT_EQ(run.output(), std::string("Remove the old version?\n") + c.prompt);
    // A message box reads exactly one line, so the next question does not receive leftovers.
    EXPECT_EQ(run.rest(), "next\n");
  }
}

// In quiet mode the "no" lines stay unread: fields keep their values and both kinds of question
// are answered with 1, while progress lines are still printed.
TEST(ConsoleWizard, QuietAsksNothingAndAnswersYes) {
  ConsoleRun run("no\nno\n");
  run.wizard->setQuiet(true);
  run.engine.fields = {field("Folder", "dir")};
  run.engine.variables = {{"dir", "c:\\kelo"}};
  std::vector<int> answers;
  run.engine.steps = {[&](WizardUi* ui) {
                        answers.push_back(ui->messageBox("Remove version 1?", 2));
                        answers.push_back(ui->messageBox("Undo the changes?", 0));
                        return ui->addListLine(nullptr, nullptr, "Removed c:\\kelo\\a.txt", 0, 0);
                      }};
  EXPECT_EQ(run.wizard->run(), 0);
  EXPECT_EQ(answers, (std::vector<int>{1, 1}));
  EXPECT_EQ(run.output(), "Starting installation.\nRemoved c:\\kelo\\a.txt\nInstallation completed.\n");
  EXPECT_EQ(run.engine.variables["dir"], "c:\\kelo");
  EXPECT_EQ(run.rest(), "no\nno\n");
}

TEST(ConsoleWizard, EndsOnAFailedNextOrACancel) {
  ConsoleRun failed("");
  // The third step must never run. run returns 0 after the failure as well, so its result alone
  // does not tell a failed installation from a finished one.
  failed.engine.steps = {[](WizardUi*) { return 0; }, [](WizardUi*) { return -1; }, [](WizardUi*) { return 0; }};
  EXPECT_EQ(failed.wizard->run(), 0);
  EXPECT_EQ(failed.output(), "Starting installation.\nInstallation cannot continue.\n");
  EXPECT_EQ(failed.engine.next, 2u);

  ConsoleRun cancelled("");
  ScriptedEngine& engine = cancelled.engine;
  engine.steps = {[&](WizardUi* ui) {
                    // Cancelling asks for no confirmation on the console; the input is empty and
                    // no prompt appears in the output.
                    EXPECT_EQ(ui->confirmCancel(), 0);
                    engine.cancelled = 1;
                    return 0;
                  },
                  [](WizardUi*) { return 0; }};
  EXPECT_EQ(cancelled.wizard->run(), 0);
  EXPECT_EQ(cancelled.output(), "Starting installation.\nInstallation was cancelled.\n");
  // The second step is still waiting, so a cancel is noticed before the next press of Next.
  EXPECT_EQ(engine.next, 1u);
}

TEST(ConsoleWizard, RunsOnlyWithAnEngineAndEndClearsTheRunningFlag) {
  ConsoleWizard wizard(stdin, stdout);
  EXPECT_EQ(wizard.run(), -1);
  ConsoleRun run("");
  run.engine.steps = {[&](WizardUi*) {
    // Checked from inside a step, while run is still under way.
    EXPECT_TRUE(run.wizard->isRunning());
    return 0;
  }};
  EXPECT_EQ(run.wizard->run(), 0);
  EXPECT_EQ(run.wizard->end(), 0);
  EXPECT_FALSE(run.wizard->isRunning());
}

}  // namespace
