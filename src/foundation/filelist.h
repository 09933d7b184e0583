// The list of file names that match a wildcard pattern.
#pragma once

class FileList {
 public:
  // Heap-allocated full names (the pattern's folder part, then the found name), exactly `count`
  // of them; null when the list is empty. The list owns the names and the array.
  char** items = nullptr;
  int count = 0;

  FileList() = default;
  // Frees every name and the array.
  ~FileList();
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;

  // Fills the list (replacing what an earlier find put there) with the entries matching pattern, in the order the search delivers
  // them, folders included, without "." and ".." (nor any name starting with ".."). The folder
  // part is everything up to and including the last '/' or '\'. Returns 1 when the search could
  // start; 0, with the list unchanged, when nothing matches or the folder does not exist.
  int find(const char* pattern);
  // Name `index`, or null when the index is outside 0 to count - 1.
  const char* getFile(int index) const;
};
