// The records that loading the installation description builds in the engine. Text fields hold
// the stated number of characters plus a NUL; longer texts are cut.
#pragma once

#include <cstdint>
#include <string>

class PageHandler;

struct InstallTypeRecord {
  char name[100];
  char desc[100];
  int32_t defaultValue;
  int32_t editFileSets;
};

struct FileSetRecord {
  char name[100];
  char desc[256];
  char condition[256];
};

struct FileEntry {
  int32_t fileSet;
  char dest[260];
  // The package entry that holds the contents.
  char entryName[260];
  // The installed file's name: the last component of the listed path.
  char fileName[260];
  // From the package index (the last entry of the name); 0 when the package has none.
  uint32_t uncompressedSize;
  uint8_t expandVarsInFile;
  uint8_t executable;
  char condition[256];
};

struct PageRecord {
  char name[100];
  // The page's element in the description.
  int32_t element;
  int32_t special;
  // Set while the page is shown; none at load.
  PageHandler* handler;
  char condition[256];
};

enum PageItemType { itemText = 10, itemImage, itemHLine, itemRichEditText, itemProgress, itemList };
enum ItemAlign { alignLeft = 20, alignTop = 21, alignCenter = 22, alignRight = 23, alignBottom = 24 };

struct PageItem {
  char name[100] = {};
  int32_t type = 0;
  int32_t x = 0, y = 0, w = 0, h = 0;
  // The item's text with each backslash-n turned into CR LF; empty when it has none.
  std::string text;
  int32_t hAlign = 0;
  int32_t vAlign = 0;
};

enum FieldType { fieldOther = 0, fieldDirectory = 30, fieldCheckBox = 31, fieldRadioButtons = 32 };

struct FieldRecord {
  char label[100];
  // The variable the field edits.
  char variable[100];
  int32_t type;
  // The page it belongs to; -1 in a copy whose condition is false.
  int32_t page;
  // -1 when not given.
  int32_t x, y;
  char content[512];
  char condition[256];
};
