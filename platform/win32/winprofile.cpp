#include "winprofile.h"

#include "winpath.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex profileMutex;

std::string trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The file's lines without their line ends; empty for a missing file.
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The section's name when the line heads one.
std::optional<std::string> sectionName(const std::string& line) {
  std::string text = trim(line);
  if (text.size() < 2 || text.front() != '[') return std::nullopt;
  size_t close = text.find(']');
  if (close == std::string::npos) return std::nullopt;
  return trim(text.substr(1, close - 1));
}

// Where a section's lines lie: its heading and one past its last line; heading npos when absent.
struct SectionSpan {
  size_t heading = std::string::npos;
  size_t end = 0;
};

SectionSpan findSection(const std::vector<std::string>& lines, const char* section) {
  SectionSpan span;
  for (size_t i = 0; i < lines.size(); i++) {
    std::optional<std::string> name = sectionName(lines[i]);
    if (!name) continue;
    if (span.heading != std::string::npos) {
      span.end = i;
      return span;
    }
    if (sameName(*name, section)) span.heading = i;
  }
  span.end = lines.size();
  return span;
}

// The index of the key's line inside the span, npos when absent.
size_t findKey(const std::vector<std::string>& lines, const SectionSpan& span, const char* key) {
  if (span.heading == std::string::npos) return std::string::npos;
  for (size_t i = span.heading + 1; i < span.end; i++) {
    size_t equals = lines[i].find('=');
    if (equals != std::string::npos && sameName(trim(lines[i].substr(0, equals)), key)) return i;
  }
  return std::string::npos;
}

std::optional<std::string> readValue(LPCSTR section, LPCSTR key, LPCSTR fileName) {
  if (!section || !key || !fileName) return std::nullopt;
  std::lock_guard<std::mutex> lock(profileMutex);
  std::vector<std::string> lines = readLines(kwin32::mapPath(fileName));
  size_t at = findKey(lines, findSection(lines, section), key);
  if (at == std::string::npos) return std::nullopt;
  return trim(lines[at].substr(lines[at].find('=') + 1));
}

}  // namespace

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR fileName) {
  std::optional<std::string> value = readValue(section, key, fileName);
  if (!value) return static_cast<UINT>(def);
  return static_cast<UINT>(std::strtol(value->c_str(), nullptr, 10));
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD size,
                               LPCSTR fileName) {
  if (!out || size == 0) return 0;
  std::string value = readValue(section, key, fileName).value_or(def ? def : "");
  size_t copied = std::min<size_t>(value.size(), size - 1);
  std::memcpy(out, value.data(), copied);
  out[copied] = '\0';
  return static_cast<DWORD>(copied);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  if (!section || !fileName) return FALSE;
  std::lock_guard<std::mutex> lock(profileMutex);
  const std::string path = kwin32::mapPathForUse(fileName);
  std::vector<std::string> lines = readLines(path);
  SectionSpan span = findSection(lines, section);
  if (!key) {
    if (span.heading != std::string::npos)
      lines.erase(lines.begin() + static_cast<long>(span.heading), lines.begin() + static_cast<long>(span.end));
  } else {
    size_t at = findKey(lines, span, key);
    if (!value) {
      if (at != std::string::npos) lines.erase(lines.begin() + static_cast<long>(at));
    } else if (at != std::string::npos) {
      lines[at] = std::string(key) + "=" + value;
    } else {
      if (span.heading == std::string::npos) {
        lines.push_back("[" + std::string(section) + "]");
        span.end = lines.size();
      }
      lines.insert(lines.begin() + static_cast<long>(span.end), std::string(key) + "=" + value);
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\r\n";
  out.flush();
  return out.good() ? TRUE : FALSE;
}
