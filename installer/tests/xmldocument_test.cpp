#include "installer/xmldocument.h"

#include "installertestsupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Every element as name@parent, its text in quotes once set, its attributes in braces.
std::string dump(const XmlDocument& document) {
  std::string out;
  for (int i = 0; i < document.count(); ++i) {
    const XmlElement& element = document.element(i);
    if (i > 0) out += ' ';
    out += element.name + '@' + std::to_string(element.parent);
    if (const char* text = document.getText(i)) out += std::string("'") + text + "'";
    if (element.attributes.empty()) continue;
    out += '{';
    for (const XmlAttribute& attribute : element.attributes) {
      if (out.back() != '{') out += ',';
      out += attribute.name + '=' + attribute.value;
    }
    out += '}';
  }
  return out;
}

struct TreeCase {
  const char* text;
  const char* tree;
};

class XmlTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(XmlTree, GivesTheDocumentedTable) {
  XmlDocument document;
  EXPECT_EQ(document.parse(GetParam().text), 0);
  EXPECT_EQ(dump(document), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, XmlTree,
    ::testing::Values(
        // Leaf texts are trimmed; an element with children gets none.
        TreeCase{"<A><B>x</B><C> y </C></A>", "A@-1 B@0'x' C@0'y'"},
        // A closing tag of another name still closes the open element, and the text after the
        // top-level element is not read.
        TreeCase{"<A><B>x</B></Z><D>z</D>", "A@-1 B@0'x'"},
        TreeCase{"<A>\r\n\t<B>one</B> between <C>two</C>\n</A>", "A@-1 B@0'one' C@0'two'"},
        TreeCase{"<A></A>", "A@-1''"},
        TreeCase{"<A k=\"1\" K=\"2\" j = \"3\"></A>", "A@-1''{k=1,K=2,j=3}"},
        // A declaration and a comment are elements that never close.
        TreeCase{"<?xml version=\"1.0\"?><A><B>t</B></A>", "?xml@-1{version=1.0} A@0 B@1't'"},
        TreeCase{"<!-- note --><A>t</A>", "!--@-1 A@0't'"},
        // Empty-element tags stay open; without attributes the '/' ends the name.
        TreeCase{"<A><E/><F>x</F></A>", "A@-1 E/@0 F@1'x'"},
        TreeCase{"<A><E k=\"v\"/></A>", "A@-1 E@0''{k=v}"},
        // Single quotes are not seen: the value runs from the next double quote.
        TreeCase{"<A k='x' m=\"y\"></A>", "A@-1''{k=y}"},
        // A '>' inside a value ends the tag; the cut attribute is dropped, the rest is text.
        TreeCase{"<A k=\"a>b\"></A>", "A@-1'b\">'"},
        TreeCase{"<A n=\"1\" m></A>", "A@-1''{n=1}"},
        // A closing tag before any element closes nothing.
        TreeCase{"</X>text</Y><A>t</A>", "A@-1't'"},
        TreeCase{"no tags at all", ""},
        TreeCase{"<A><B", "A@-1"},
        TreeCase{"", ""}));

TEST(XmlDocument, LookupsByNameAndPath) {
  XmlDocument document;
  document.parse("<A><B>1</B><C><B>2</B><Cat>3</Cat></C><B>4</B></A>");
  EXPECT_EQ(document.findPath(-1, "A/C"), 2);
  EXPECT_EQ(document.findPath(-1, "/A/C/"), 2);
  EXPECT_EQ(document.findPath(-1, "A/B"), 1);
  EXPECT_EQ(document.findPath(2, "B"), 3);
  EXPECT_EQ(document.findPath(-1, "A/X"), -1);
  EXPECT_EQ(document.findPath(-1, "a/c"), -1);

  std::vector<int> walk;
  for (int at = document.findElement("B", -1); at >= 0; at = document.findElement("B", at)) walk.push_back(at);
  EXPECT_EQ(walk, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(document.findElement("b", -1), -1);

  std::vector<int> matched;
  EXPECT_EQ(document.findPathAfter("A/Xyz/C/B", -1, &matched), 3);
  EXPECT_EQ(matched, (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(document.findPathAfter("A/C/Ca", -1, nullptr), 4);
  EXPECT_EQ(document.findPathAfter("/A/C", -1, nullptr), 2);
  EXPECT_EQ(document.findPathAfter("A/C/Xyz", -1, nullptr), -1);
  // From B (1) only its later siblings count: the C under A.
  EXPECT_EQ(document.findPathAfter("C", 1, nullptr), 2);
  EXPECT_EQ(document.findPathAfter("B", 1, nullptr), 5);
}

TEST(XmlDocument, AttributesIgnoreCaseAndTheLastWins) {
  XmlDocument document;
  document.parse("<A Key=\"first\" KEY=\"second\" other=\"\"></A>");
  EXPECT_STREQ(document.getAttribute(0, "key"), "second");
  EXPECT_STREQ(document.getAttribute(0, "OTHER"), "");
  EXPECT_EQ(document.getAttribute(0, "none"), nullptr);
  EXPECT_EQ(document.getAttribute(1, "key"), nullptr);
  EXPECT_EQ(document.getAttribute(-1, "key"), nullptr);
}

class StoppingDocument : public XmlDocument {
 public:
  int visit(int root, int element, void* user, std::vector<int>*) override {
    visits.push_back(std::to_string(root) + ":" + std::to_string(element));
    return element == *static_cast<int*>(user) ? 7 : 0;
  }
  std::vector<std::string> visits;
};

TEST(XmlDocument, ChildrenAndSubtreesInDocumentOrder) {
  StoppingDocument document;
  document.parse("<R><A><A1>x</A1><A2><A21>y</A21></A2></A><B>z</B></R>");
  std::vector<int> list;
  document.children(0, &list);
  EXPECT_EQ(list, (std::vector<int>{1, 5}));
  list.clear();
  document.children(-1, &list);
  EXPECT_EQ(list, (std::vector<int>{0}));

  int none = -1;
  list.clear();
  EXPECT_EQ(document.collectSubtree(1, &none, &list), 0);
  EXPECT_EQ(list, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(document.visits, (std::vector<std::string>{"1:1", "1:2", "1:3", "1:4"}));

  int stopAt = 3;
  list.clear();
  document.visits.clear();
  EXPECT_EQ(document.collectSubtree(0, &stopAt, &list), 7);
  EXPECT_EQ(list, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(document.collectSubtree(9, &stopAt, nullptr), 0);
}

TEST(XmlDocument, DeepNestingIsWalkedWithoutRecursion) {
  constexpr int depth = 100000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  XmlDocument document;
  document.parse(text.c_str());
  ASSERT_EQ(document.count(), depth);
  EXPECT_EQ(document.getParent(depth - 1), depth - 2);
  std::vector<int> list;
  EXPECT_EQ(document.collectSubtree(0, nullptr, &list), 0);
  ASSERT_EQ(list.size(), static_cast<size_t>(depth));
  EXPECT_EQ(list.back(), depth - 1);
}

class XmlFile : public ::testing::Test {
 protected:
  InstallerScratch scratch{"installer-xml"};
};

TEST_F(XmlFile, LoadsAFileAndReportsFailuresWithoutTouchingTheTable) {
  std::string path = scratch.path("desc.xml");
  InstallerScratch::writeFile(path, "<A><B>x</B></A>");
  XmlDocument document;
  ASSERT_EQ(document.loadFile(path.c_str()), 0);
  EXPECT_EQ(dump(document), "A@-1 B@0'x'");

  EXPECT_EQ(document.loadFile(scratch.path("missing.xml").c_str()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(document.loadFile(scratch.path("none/missing.xml").c_str()), ERROR_PATH_NOT_FOUND);

  // Far too large to hold: a sparse file of 3 GiB is refused before anything is allocated.
  std::string huge = scratch.path("huge.xml");
  InstallerScratch::writeFile(huge, "<A>");
  ASSERT_EQ(truncate(huge.c_str(), 3LL << 30), 0);
  EXPECT_EQ(document.loadFile(huge.c_str()), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(dump(document), "A@-1 B@0'x'");
}

TEST_F(XmlFile, AShortReadAnswersMinusThree) {
  // Kernel attribute files report a page as their size and hold a few bytes.
  const char* path = "/sys/devices/system/cpu/online";
  struct stat info;
  if (stat(path, &info) != 0 || info.st_size <= static_cast<off_t>(InstallerScratch::readFile(path).size()))
    GTEST_SKIP() << "no file here is shorter than its reported size";
  XmlDocument document;
  EXPECT_EQ(document.loadFile(path), -3);
  EXPECT_EQ(document.count(), 0);
}

}  // namespace
