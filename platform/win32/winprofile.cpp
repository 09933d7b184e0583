/*
 * Treats an .ini file as a list of lines, each split into its text and its line end, so that lines
 * no call changes are written back byte for byte. Reading and writing both load the file afresh
 * through readLines, find the section with findSection and recognise keys with keyOf; nothing is
 * kept between calls. A read ends in copyOut for one value or copyList for names. A write edits
 * the list in memory, puts it into a temporary file beside the target and renames that over it.
 */
#include "winprofile.h"

#include "winerror.h"
#include "winobject.h"
#include "winpath.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One line of the file with its own line end ("\r\n", "\n" or none at the end).
struct Line {
  std::string text;
  // Can also be a lone "\r", when the file's last line ends in one without a line feed.
  std::string end;
};

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  // Text of blanks alone has no first character to keep, and npos must not reach the arithmetic
  // below.
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// lambda takes unsigned char since tolower is undefined for negative values.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The section a "[name]" line opens; false for any other line.
bool sectionOf(const std::string& line, std::string* name) {
  std::string text = trimmed(line);
  if (text.size() < 2 || text.front() != '[') return false;
  // The first bracket closes the name and the rest of the line is ignored: "[ Main ] x" opens
  // "Main".
  size_t close = text.find(']');
  if (close == std::string::npos) return false;
  *name = trimmed(text.substr(1, close - 1));
  return true;
}

// The key and value of a "key=value" line; false for any other line (comments among them).
bool keyOf(const std::string& line, std::string* key, std::string* value) {
  std::string text = trimmed(line);
  // The first equals sign divides the line, so "a=b=c" is key "a" with value "b=c".
  size_t equals = text.find('=');
  if (text.empty() || text[0] == ';' || text[0] == '[' || equals == std::string::npos) return false;
  *key = trimmed(text.substr(0, equals));
  if (value != nullptr) {
    *value = trimmed(text.substr(equals + 1));
    // The size test keeps a lone quote from counting as both ends. One pair is removed at most,
    // and only when both quotes are the same character.
    if (value->size() >= 2 && (value->front() == '"' || value->front() == '\'') && value->back() == value->front())
      *value = value->substr(1, value->size() - 2);
  }
  return true;
}

// A missing file is no error here: the answer is true with exists false and no lines. False means
// that reading failed after the file was opened.
bool readLines(const std::string& path, std::vector<Line>* lines, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  *exists = in.good();
  if (!*exists) return true;
  // Read through the stream, which turns a failed read (a folder of the name) into its bad state
  // where a buffer iterator would throw.
  std::string bytes;
  // The loop goes by the bytes received, not by the stream's state, because the short last block
  // already sets the fail bit: 5000 bytes arrive as 4096, then 904, then 0.
  char buffer[4096];
  while (in.read(buffer, sizeof(buffer)), in.gcount() > 0) bytes.append(buffer, static_cast<size_t>(in.gcount()));
  if (in.bad()) return false;
  // A final line feed adds no empty line after it: "a\r\nb\n" gives "a" with "\r\n" and "b" with
  // "\n".
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    Line line;
    if (end == std::string::npos) {
      line.text = bytes.substr(start);
      start = bytes.size();
    } else {
      line.text = bytes.substr(start, end - start);
      line.end = "\n";
      start = end + 1;
    }
    // The carriage return moves into the line end, so that names and values are compared without
    // it and the writer still puts it back.
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.end = "\r" + line.end;
    }
    lines->push_back(line);
  }
  return true;
}

// The range [first, last) of a section's lines after its header; first is npos when missing.
void findSection(const std::vector<Line>& lines, const std::string& section, size_t* header, size_t* last) {
  *header = std::string::npos;
  *last = lines.size();
  std::string name;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!sectionOf(lines[i].text, &name)) continue;
    // Whatever header follows the one found ends the section, even one of the same name. With a
    // repeated section, only the first is read or changed.
    if (*header != std::string::npos) {
      *last = i;
      return;
    }
    if (sameName(name, section)) *header = i;
  }
}

DWORD copyOut(const std::string& text, LPSTR out, DWORD size) {
  // Without this, size - 1 would wrap to a huge unsigned number.
  if (size == 0) return 0;
  // One byte is held back for the terminator: "hello" with size 4 becomes "hel", and the answer is
  // 3.
  size_t length = std::min<size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
  return static_cast<DWORD>(length);
}

// Names each followed by a NUL, then a second NUL; a list cut to fit ends in two NULs.
DWORD copyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  // Two NULs do not fit, and size - 2 below would wrap. A size of 0 leaves out untouched.
  if (size < 2) return size == 1 ? (out[0] = '\0', 0) : 0;
  std::string list;
  for (const std::string& name : names) list += name + '\0';
  if (list.size() + 1 <= size) {
    std::memcpy(out, list.data(), list.size());
    out[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
  }
  // For "ab" and "c" the list is 5 bytes and needs 6. With size 5, the 3 bytes "ab" and NUL are
  // copied, two NULs follow and the answer is 3.
  std::memcpy(out, list.data(), size - 2);
  out[size - 2] = out[size - 1] = '\0';
  return size - 2;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size, LPCSTR file) {
  if (out == nullptr || file == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<Line> lines;
  bool exists = false;
  readLines(kwin32::mapPath(file), &lines, &exists);
  // Tells only whether the file was there; a missing section or key in an existing file still
  // leaves NO_ERROR.
  SetLastError(exists ? NO_ERROR : ERROR_FILE_NOT_FOUND);
  std::vector<std::string> names;
  std::string name;
  std::string value;
  if (section == nullptr) {
    for (const Line& line : lines)
      if (sectionOf(line.text, &name)) names.push_back(name);
    return copyList(names, out, size);
  }
  size_t header = 0;
  size_t last = 0;
  findSection(lines, section, &header, &last);
  // header + 1 would wrap to 0 for a missing section, and the scan would then take lines from the
  // top of the file.
  if (header != std::string::npos) {
    for (size_t i = header + 1; i < last; ++i) {
      if (!keyOf(lines[i].text, &name, &value)) continue;
      if (key == nullptr) names.push_back(name);
      else if (sameName(name, key)) return copyOut(value, out, size);
    }
  }
  if (key == nullptr) return copyList(names, out, size);
  // The default is copied as it is, neither trimmed nor unquoted. GetPrivateProfileIntA relies on
  // this to get its "\n" back.
  return copyOut(defaultValue != nullptr ? defaultValue : "", out, size);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (section == nullptr || file == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = kwin32::mapPathForUse(file);
  std::vector<Line> lines;
  bool exists = false;
  if (!readLines(path, &lines, &exists)) {
    kwin32::setLastErrorFromErrno(errno);
    return FALSE;
  }
  // Removing from a file that is not there leaves no file behind.
  if (!exists && (key == nullptr || value == nullptr)) return TRUE;
  size_t header = 0;
  size_t last = 0;
  findSection(lines, section, &header, &last);
  std::string name;
  if (key == nullptr) {
    // Removes the header and all lines up to the next header, comments and blank lines included.
    if (header != std::string::npos) lines.erase(lines.begin() + static_cast<long>(header), lines.begin() + static_cast<long>(last));
  } else {
    size_t found = std::string::npos;
    // Moves past each key seen, so a new key goes before the blank lines or comments that close
    // the section. In a section without keys it lands right below the header. For a missing
    // section the value means nothing until it is set again below.
    size_t afterLastKey = header + 1;
    for (size_t i = header + 1; header != std::string::npos && i < last; ++i) {
      if (!keyOf(lines[i].text, &name, nullptr)) continue;
      afterLastKey = i + 1;
      if (sameName(name, key)) {
        found = i;
        break;
      }
    }
    const std::string newLine = std::string(key) + "=" + (value != nullptr ? value : "");
    if (value == nullptr) {
      if (found != std::string::npos) lines.erase(lines.begin() + static_cast<long>(found));
    } else if (found != std::string::npos) {
      // Only the text is replaced; the line keeps the line end it had.
      lines[found].text = newLine;
    } else {
      // A last line without its line feed (none, or a lone CR) would run into the line added.
      if (!lines.empty() && !lines.back().end.ends_with('\n')) lines.back().end = "\r\n";
      if (header == std::string::npos) {
        lines.push_back({"[" + std::string(section) + "]", "\r\n"});
        afterLastKey = lines.size();
      }
      lines.insert(lines.begin() + static_cast<long>(afterLastKey), {newLine, "\r\n"});
    }
  }
  // The same folder keeps the rename within one file system, and the process id keeps two
  // processes from writing the same temporary file.
  std::string temporary = path + ".new" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const Line& line : lines) out << line.text << line.end;
    // Flushing brings a late write error into the stream's state before it is tested. The block
    // then closes the file ahead of the rename.
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Comes before the removal, which may change errno.
    kwin32::setLastErrorFromErrno(errno);
    std::remove(temporary.c_str());
    return FALSE;
  }
  return TRUE;
}
