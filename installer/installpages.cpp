// The wizard's page logic: which page is shown, what the buttons do and say, the items of the
// shown page, the copying page's driver and the PostInstall and PreUninstall actions.
#include "installer/installengine.h"

#include "installer/installutils.h"
#include "installer/wizardui.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t actionPathLimit = 511;

struct ItemKind {
  const char* name;
  int type;
};
constexpr ItemKind itemKinds[] = {{"Text", itemText},         {"Image", itemImage},       {"HLine", itemHLine},
                                  {"RichEditText", itemRichEditText}, {"Progress", itemProgress}, {"List", itemList}};

struct AlignName {
  const char* name;
  int align;
};
constexpr AlignName horizontalAligns[] = {{"left", alignLeft}, {"center", alignCenter}, {"right", alignRight}};
constexpr AlignName verticalAligns[] = {{"top", alignTop}, {"bottom", alignBottom}};

template <size_t size>
int alignOf(const char* text, const AlignName (&names)[size]) {
  for (const AlignName& name : names)
    if (text && strcasecmp(text, name.name) == 0) return name.align;
  return 0;
}

bool nameIs(const char* name, const char* wanted) { return name && strcasecmp(name, wanted) == 0; }

std::string pageItemText(const char* text) {
  std::string result;
  for (const char* c = text; c && *c; ++c) {
    // A backslash and an n, two characters in the text, become a CR LF pair; a backslash before
    // anything else is kept.
    if (c[0] == '\\' && c[1] == 'n') {
      result += "\r\n";
      ++c;
    } else {
      result += *c;
    }
  }
  return result;
}

// The words of an argument text: blanks separate them, double quotes group blanks into a word
// and are dropped.
std::vector<std::string> splitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool inWord = false;
  for (const char* c = text; *c; ++c) {
    if (*c == '"') {
      quoted = !quoted;
      // A quote begins a word even when nothing stands inside it, so "" yields an empty argument:
      // -d "" "My App" gives three words.
      inWord = true;
    } else if ((*c == ' ' || *c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += *c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace

int InstallEngine::firstNavigablePage() const {
  for (int i = 0; i < pages.count(); ++i)
    if (pages[i].special == 0) return i;
  return -1;
}

int InstallEngine::lastNavigablePage() const {
  for (int i = pages.count() - 1; i >= 0; --i)
    if (pages[i].special == 0) return i;
  return -1;
}

// The condition is tried before the handler, whose nonzero answer means the page can be skipped. A
// page index out of range is not passed over, which ends the travel loops.
bool InstallEngine::passesOver(int page, WizardUi* wizard) {
  if (!pages.contains(page)) return false;
  const PageRecord& record = pages[page];
  if (record.condition[0] != '\0' && checkCondition(record.condition) == 0) return true;
  return record.handler && record.handler->check(this, wizard) != 0;
}

int InstallEngine::helpPressed(WizardUi*) { return 0; }

int InstallEngine::nextPressed(WizardUi* wizard) {
  if (!wizard) return -1;
  const int lastNavigable = lastNavigablePage();
  if (currentPage == lastNavigable || currentPage == pages.count() - 1) {
    // PostInstall runs when the driver answered 0 and no journal is open; an open journal marks an
    // uninstall, as in showPage.
    if (driverResult == 0 && !isJournalOpen()) runActions(wizard, "PostInstall");
    finished = 1;
    return 0;
  }
  // On the page being left, a check of 0 holds the user: the page is shown again and the press
  // answers -1. passesOver reads the same answer for a page just reached, where nonzero lets
  // travel go on.
  if (pages.contains(currentPage) && pages[currentPage].handler &&
      pages[currentPage].handler->check(this, wizard) == 0) {
    showPage(currentPage, wizard);
    return -1;
  }
  // Each page is shown before passesOver is asked, and the order matters: showPage may attach the
  // RunningApps handler and fill its list, and may move currentPage on to BadFinish. From page 1,
  // if the condition of page 2 gives 0 and page 3 is not passed over, 2 is shown, then 3, and
  // travel stops there.
  for (;;) {
    int next = currentPage + 1;
    while (next < pages.count() && pages[next].special != 0) ++next;
    if (next < pages.count()) currentPage = next;
    showPage(currentPage, wizard);
    // A page to skip with nothing after it is where travel stops.
    if (!passesOver(currentPage, wizard) || currentPage >= lastNavigable || currentPage == pages.count() - 1)
      return 0;
  }
}

int InstallEngine::backPressed(WizardUi* wizard) {
  if (!wizard) return -1;
  for (;;) {
    const int firstNavigable = firstNavigablePage();
    // Travel stops at the first navigable page even if its condition would skip it. Special pages
    // on the way are stepped over: from 4, with 3 special and 2 not, the next one shown is 2.
    if (firstNavigable >= 0 && firstNavigable < currentPage) {
      int previous = currentPage - 1;
      while (previous >= 0 && pages[previous].special != 0) --previous;
      if (previous >= 0) currentPage = previous;
    }
    showPage(currentPage, wizard);
    if (!passesOver(currentPage, wizard) || currentPage <= firstNavigable) return 0;
  }
}

int InstallEngine::cancelPressed(WizardUi* wizard) {
  if (!wizard) return -1;
  if (wizard->confirmCancel()) cancelled = 1;
  return 0;
}

void InstallEngine::buildPageItems(int element) {
  std::vector<int> children;
  description.children(element, &children);
  for (int child : children) {
    const char* name = description.getName(child);
    int type = 0;
    for (const ItemKind& kind : itemKinds)
      if (nameIs(name, kind.name)) type = kind.type;
    if (type == 0 || checkCondition(description.getAttribute(child, "Condition")) == 0) continue;
    const char* rectangle[4] = {description.getAttribute(child, "x"), description.getAttribute(child, "y"),
                                description.getAttribute(child, "w"), description.getAttribute(child, "h")};
    // An item without its whole rectangle has no place on the page.
    if (!rectangle[0] || !rectangle[1] || !rectangle[2] || !rectangle[3]) continue;
    PageItem item;
    formatBounded(item.name, sizeof(item.name), "%s", description.getAttribute(child, "Name") ?: "");
    item.type = type;
    item.x = std::atoi(rectangle[0]);
    item.y = std::atoi(rectangle[1]);
    item.w = std::atoi(rectangle[2]);
    item.h = std::atoi(rectangle[3]);
    item.text = pageItemText(description.getText(child));
    item.hAlign = alignOf(description.getAttribute(child, "HAlign"), horizontalAligns);
    item.vAlign = alignOf(description.getAttribute(child, "VAlign"), verticalAligns);
    pageItems.append(item);
  }
}

int InstallEngine::showPage(int index, WizardUi* wizard) {
  if (index < 0 || index >= pages.count() || !wizard) return -1;
  pageItems.clear();
  // Called while currentPage still holds the page being left, so it must precede the assignment
  // below.
  wizard->pageChanging(currentPage);
  const int lastPage = pages.count() - 1;
  if (index == firstNavigablePage()) {
    wizard->enableBack(0);
    wizard->enableNext(1);
  }
  if (index == lastNavigablePage() || index == lastPage) {
    wizard->setNextText("Finish");
    wizard->enableNext(1);
    wizard->enableBack(0);
    wizard->enableCancel(0);
    wizard->enableHelp(0);
  } else if (std::strcmp(pages[index].name, "License") == 0) {
    wizard->setNextText("I agree");
    wizard->setCancelText("I disagree");
  } else {
    wizard->setNextText("Next");
    wizard->setCancelText("Cancel");
    wizard->enableBack(1);
    wizard->enableNext(1);
    wizard->enableHelp(1);
    wizard->enableCancel(1);
  }
  int shown = index;
  // After a failed run the page right behind Finish takes its place if it is named BadFinish: with
  // Finish at 5, page 6 is shown. The test against lastPage keeps index + 1 in range.
  if (std::strcmp(pages[index].name, "Finish") == 0 && index != lastPage && driverResult != 0 &&
      std::strcmp(pages[index + 1].name, "BadFinish") == 0)
    shown = index + 1;
  buildPageItems(pages[shown].element);
  // Set before the two wizard calls, so that during them currentPage and pageItems already
  // describe the shown page.
  currentPage = shown;
  wizard->storeFields(shown);
  wizard->showPageItems(shown);

  if (std::strcmp(pages[shown].name, "CopyProgress") == 0) {
    wizard->enableBack(0);
    wizard->enableNext(0);
    wizard->enableHelp(0);
    wizard->enableCancel(0);
    // The driver runs inside this call, so showPage returns after the work has ended. An open
    // journal selects uninstall. The result later decides between Finish and BadFinish and whether
    // PostInstall runs.
    driverResult = isJournalOpen() ? uninstall(wizard, nullptr) : install(wizard);
    wizard->enableBack(0);
    wizard->enableNext(1);
    wizard->enableHelp(1);
    wizard->enableCancel(1);
  }
  if (std::strcmp(pages[shown].name, "RunningApps") == 0) {
    // Rebuilt at each showing, or a return to the page would list the programs twice.
    runningApps.programs.clear();
    std::vector<int> children;
    description.children(pages[shown].element, &children);
    for (int child : children)
      if (nameIs(description.getName(child), "TestApp"))
        runningApps.programs.emplace_back(description.getText(child) ? description.getText(child) : "");
    pages[shown].handler = &runningApps;
    if (!runningApps.programs.empty()) {
      // The flag is on for this one check; those made later by nextPressed and passesOver find it
      // off.
      runningApps.report = true;
      runningApps.check(this, wizard);
      runningApps.report = false;
    }
  }
  return 0;
}

int InstallEngine::runActions(WizardUi*, const char* section) {
  for (int element = description.findElement(section, -1); element >= 0;
       element = description.findElement(section, element)) {
    std::vector<int> children;
    description.children(element, &children);
    // The actions run from the end of the child list to its start. One that cannot be started is
    // logged, if there is a log, and the rest still run; the result is 0 regardless.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      const char* text = description.getText(*child);
      const char* name = description.getName(*child);
      const bool open = nameIs(name, "OpenDocument");
      if (!text || *text == '\0' || (!open && !nameIs(name, "RunProgram"))) continue;
      if (checkCondition(description.getAttribute(*child, "Condition")) == 0) continue;
      std::string path;
      if (expandVariables(text, &path) != 0 || path.size() > actionPathLimit) {
        if (runLog) logPrintf(*runLog, "Not running %s: unknown variable or path too long", text);
        continue;
      }
      collapseSeparators(path.data());
      // collapseSeparators works in the string's own buffer, so the string must be cut to where
      // the text now ends.
      path.resize(std::strlen(path.c_str()));
      // Each word is substituted on its own, so a value never splits into several arguments.
      std::vector<std::string> arguments;
      const char* argumentText = description.getAttribute(*child, "Arguments");
      bool usable = true;
      for (const std::string& word : splitWords(argumentText ? argumentText : "")) {
        std::string expanded;
        // Once one word fails, usable stays false and the later words are not expanded; the action
        // is then skipped as a whole.
        usable = usable && expandVariables(word.c_str(), &expanded) == 0;
        arguments.push_back(expanded);
      }
      if (!usable) {
        if (runLog) logPrintf(*runLog, "Not running %s: unknown variable in its arguments", path.c_str());
        continue;
      }
      // A document is opened without arguments, yet an unknown variable in them has already
      // stopped it above.
      if (!runOrOpen(path.c_str(), open ? 1 : 0, open ? std::vector<std::string>() : arguments) && runLog)
        logPrintf(*runLog, "Could not start %s", path.c_str());
    }
  }
  return 0;
}
