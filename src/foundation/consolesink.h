// Where the log's console lines go until the console window exists: a sink with the console's
// operations that keeps, while it is open, the records (level and text) the window would show.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

class ConsoleSink {
 public:
  struct Record {
    int level;
    std::string text;
  };

  // Opens the sink, empty, with its title and owner window; an open sink stays as it is.
  void Init(const char* title, HWND parent);
  // Shown or hidden state of an open sink; nothing when it is closed.
  void show();
  void hide();
  // Keeps the record while the sink is open; the text is copied.
  void addText(int level, const char* text);
  // Closes the sink: later texts are dropped until the next Init.
  void shutdown();

  bool isOpen();
  bool isVisible();
  std::string title();
  HWND parent();
  std::vector<Record> records();

 private:
  std::mutex mutex_;
  bool open_ = false;
  bool visible_ = false;
  std::string title_;
  HWND parent_ = nullptr;
  std::vector<Record> records_;
};
