/*
 * Turns tagged text into one flat vector of elements and answers queries over it by index. The
 * parser moves from '<' to '>' over string views and copies names, attributes and text into the
 * vector, noting for each element the index of the one open around it. Nothing links a parent to
 * its children, so lookups scan forward and compare parent indices, which works because a child is
 * stored after its parent. Indices stay valid when more text is parsed, since elements are only
 * added at the end, but char pointers handed out earlier may not, because the vector can move its
 * records.
 */
#include "installer/xmldocument.h"

#include "installer/installutils.h"

#include <strings.h>

#include <string_view>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's characters; text of blanks alone gives an empty view.
std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads the attributes after the element's name; an attribute cut off by the end of the tag is
// dropped with everything after it.
void parseAttributes(std::string_view content, std::vector<XmlAttribute>& attributes) {
  size_t at = 0;
  for (;;) {
    while (at < content.size() && isBlank(content[at])) ++at;
    if (at >= content.size()) return;
    size_t nameEnd = at;
    while (nameEnd < content.size() && !isBlank(content[nameEnd]) && content[nameEnd] != '=') ++nameEnd;
    if (nameEnd >= content.size()) return;
    // The quote is searched for from the end of the name, so blanks around '=' are accepted. In
    // a="1" b="2" the first round has nameEnd 1, open 2 and close 4, and the next starts at 5.
    size_t open = content.find('"', nameEnd);
    if (open == std::string_view::npos) return;
    size_t close = content.find('"', open + 1);
    if (close == std::string_view::npos) return;
    attributes.push_back({std::string(content.substr(at, nameEnd - at)),
                          std::string(content.substr(open + 1, close - open - 1))});
    at = close + 1;
  }
}

// The next '/'-separated component of path from at, skipping empty ones; false at the end.
bool nextComponent(std::string_view path, size_t& at, std::string_view& component) {
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    component = path.substr(at, end - at);
    // After the last component this is one past the end of path, so the next call skips the loop
    // and answers false.
    at = end + 1;
    if (!component.empty()) return true;
  }
  return false;
}

}  // namespace

XmlDocument::XmlDocument() = default;

XmlDocument::~XmlDocument() = default;

int XmlDocument::visit(int, int, void*, std::vector<int>*) { return 0; }

int XmlDocument::loadFile(const char* path) {
  std::string text;
  int result = readTextFile(path, &text);
  return result != 0 ? result : parse(text.c_str());
}

int XmlDocument::parse(const char* source) {
  const std::string_view text(source);
  // current is the innermost open element, -1 outside all of them; lastCreated is the newest one,
  // open or closed. Both start afresh on each call, so a second parse adds new top-level elements.
  int current = -1;
  int lastCreated = -1;
  size_t at = 0;
  for (;;) {
    size_t open = text.find('<', at);
    if (open == std::string_view::npos) return 0;
    size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) return 0;
    std::string_view content = text.substr(open + 1, close - open - 1);
    if (!content.empty() && content.front() == '/') {
      // A closing tag with no element open closes nothing.
      if (current >= 0) {
        // Text goes to the newest element, at the first closing tag after it. In <a><b>x</b>y</a>
        // the first closing tag gives b the text x; at the second, b is still the newest and has
        // its text, so y is dropped and a gets none.
        XmlElement& last = elements[static_cast<size_t>(lastCreated)];
        if (last.textSize == 0) {
          last.text = trim(text.substr(at, open - at));
          // The added 1 sets apart text that was read and is empty (1) from no text at all (0):
          // getText answers "" for the first and null for the second.
          last.textSize = static_cast<int>(last.text.size()) + 1;
        }
        current = elements[static_cast<size_t>(current)].parent;
        // The outermost element is closed, so reading ends here and whatever follows it is
        // ignored.
        if (current < 0) return 0;
      }
    } else {
      content = trim(content);
      size_t nameEnd = 0;
      while (nameEnd < content.size() && !isBlank(content[nameEnd])) ++nameEnd;
      XmlElement element;
      element.name = content.substr(0, nameEnd);
      // Taken before the push, count() is the position this element is about to get.
      element.index = count();
      element.parent = current;
      parseAttributes(content.substr(nameEnd), element.attributes);
      elements.push_back(std::move(element));
      current = lastCreated = count() - 1;
    }
    at = close + 1;
  }
}

int XmlDocument::findElement(const char* name, int after) const {
  for (int i = after < -1 ? 0 : after + 1; i < count(); ++i)
    if (elements[static_cast<size_t>(i)].name == name) return i;
  return -1;
}

int XmlDocument::findPath(int parent, const char* path) const {
  std::string_view rest(path);
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return -1;
  int current = parent;
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find('/', at);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view component = rest.substr(at, end - at);
    int found = -1;
    // A child lies after its parent, so the scan can start there. The first match is final: when a
    // later component is missing under it, a second sibling of the same name is not tried.
    for (int i = current < 0 ? 0 : current + 1; i < count() && found < 0; ++i) {
      const XmlElement& candidate = elements[static_cast<size_t>(i)];
      if (candidate.parent == current && candidate.name == component) found = i;
    }
    if (found < 0) return -1;
    current = found;
    at = end + 1;
  }
  return current;
}

int XmlDocument::findPathAfter(const char* path, int start, std::vector<int>* list) const {
  std::string_view rest(path);
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  int parent = inRange(start) ? elements[static_cast<size_t>(start)].parent : -1;
  int result = -1;
  std::string_view component;
  for (size_t at = 0; nextComponent(rest, at, component);) {
    result = -1;
    for (int i = start < -1 ? 0 : start + 1; i < count() && result < 0; ++i) {
      const XmlElement& candidate = elements[static_cast<size_t>(i)];
      if (candidate.parent == parent && std::string_view(candidate.name).starts_with(component)) result = i;
    }
    // parent stays as it was, so the next component is looked for on the same level: with no name
    // starting with x, "x/a" finds what "a" finds.
    if (result < 0) continue;
    parent = result;
    if (list) list->push_back(result);
  }
  return result;
}

const char* XmlDocument::getAttribute(int element, const char* name) const {
  if (!inRange(element)) return nullptr;
  const char* value = nullptr;
  // There is no early exit, so a later duplicate replaces the value: a="1" A="2" gives 2.
  for (const XmlAttribute& attribute : elements[static_cast<size_t>(element)].attributes)
    if (strcasecmp(attribute.name.c_str(), name) == 0) value = attribute.value.c_str();
  return value;
}

void XmlDocument::children(int element, std::vector<int>* list) const {
  for (int i = element < 0 ? 0 : element + 1; i < count(); ++i)
    if (elements[static_cast<size_t>(i)].parent == element) list->push_back(i);
}

int XmlDocument::collectSubtree(int element, void* user, std::vector<int>* list) {
  if (!inRange(element)) return 0;
  // Elements are stored in the order their opening tags appear, so a subtree is the element and
  // the run of elements after it whose parents lie inside the run.
  for (int i = element; i < count(); ++i) {
    // With parents -1, 0, 1, 1, 0, the walk from element 1 takes 1, 2 and 3 and ends at 4, whose
    // parent 0 is below 1. The root is exempt because its own parent lies below it.
    if (i > element && elements[static_cast<size_t>(i)].parent < element) break;
    // Listed before visit is called, so the element that stops the walk is in list too.
    if (list) list->push_back(i);
    if (int stop = visit(element, i, user, list)) return stop;
  }
  return 0;
}

const char* XmlDocument::getName(int index) const {
  return inRange(index) ? elements[static_cast<size_t>(index)].name.c_str() : nullptr;
}

const char* XmlDocument::getText(int index) const {
  if (!inRange(index) || elements[static_cast<size_t>(index)].textSize == 0) return nullptr;
  return elements[static_cast<size_t>(index)].text.c_str();
}

int XmlDocument::getParent(int index) const {
  return inRange(index) ? elements[static_cast<size_t>(index)].parent : -1;
}
