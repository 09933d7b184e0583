// A small XML-like reader: opening tags with double-quoted attributes, closing tags and text,
// read into a flat table of elements in document order (an element's index is always above its
// parent's). Anything else (declarations, comments, empty-element tags, single quotes) becomes
// odd elements rather than a failure; lookups answer -1 or null, never fail loudly.
#pragma once

#include <string>
#include <vector>

struct XmlAttribute {
  std::string name;
  std::string value;
};

struct XmlElement {
  std::vector<XmlAttribute> attributes;
  std::string text;
  std::string name;
  int index = 0;
  int parent = -1;
  // Length of text plus 1 once it is set; 0 while the element has none.
  int textSize = 0;
};

class XmlDocument {
 public:
  XmlDocument();
  virtual ~XmlDocument();

  // Called by collectSubtree for every element reached; nonzero stops the walk and becomes its
  // result. The document's own answers 0.
  virtual int visit(int root, int element, void* user, std::vector<int>* list);

  // Reads and parses the whole file: 0, the system error code when it cannot be opened or read
  // (ERROR_NOT_ENOUGH_MEMORY when it cannot be held in memory), -3 for a short read. The table is
  // unchanged on failure.
  int loadFile(const char* path);
  // Appends the elements of a NUL-terminated text. Always 0.
  int parse(const char* text);

  // The first element after index `after` named exactly `name`, at any depth; -1 when none.
  int findElement(const char* name, int after) const;
  // Follows a '/'-separated path of exact names down from parent (-1: the top level), taking
  // the first child of each name; '/' at either end is ignored. -1 when a component is missing.
  int findPath(int parent, const char* path) const;
  // Follows the path from the siblings of start, among elements after start only; a component
  // matches a name that begins with it, and a component that matches nothing is skipped. Matched
  // indices are appended to list when given. -1 when the last component matched nothing.
  int findPathAfter(const char* path, int start, std::vector<int>* list) const;
  // The value of the element's attribute of that name, ignoring case; the last one written
  // wins. Null when the element is out of range or has no such attribute.
  const char* getAttribute(int element, const char* name) const;
  // Appends the children of element (-1: the top level) in document order.
  void children(int element, std::vector<int>* list) const;
  // Walks element and its descendants in document order (each before its children), appending
  // each to list when given and calling visit; 0, or the first nonzero visit answer. Needs no
  // stack depth: a subtree is a run of the table.
  int collectSubtree(int element, void* user, std::vector<int>* list);

  int count() const { return static_cast<int>(elements.size()); }
  // The element record; index must be within count().
  const XmlElement& element(int index) const { return elements[static_cast<size_t>(index)]; }
  // The element's name, or null out of range.
  const char* getName(int index) const;
  // The element's text, or null out of range or while it has none.
  const char* getText(int index) const;
  // The element's parent, or -1 out of range.
  int getParent(int index) const;

 private:
  bool inRange(int index) const { return index >= 0 && index < count(); }

  std::vector<XmlElement> elements;
};
