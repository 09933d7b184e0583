/*
 * Turns a stamp template into text and draws it on the rendered bitmap. expandStampText copies
 * plain characters and replaces the percent tags it knows, asking stampKeywordValue for keywords
 * and getParameterText for quoted names; applyStamp passes the result to drawStampBand. A window
 * gets the same values one at a time: getStampKeyword gives a keyword with its description, and
 * expandStamp its value for the last frame. An index means the same keyword in the table, the enum
 * and these calls.
 */
#include "renderer/renderstamp.h"

#include "driver/kelo.h"
#include "foundation/klmaxrendprog.h"
#include "host/bitmap.h"
#include "host/coreinterface.h"
#include "host/inode.h"
#include "renderer/krender.h"
#include "renderer/parametertext.h"
#include "renderer/processorinfo.h"
#include "renderer/stampband.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct StampKeyword {
  const char* keyword;
  const char* description;
};

// The rows must stand in the order of enum Keyword, as stampKeywordValue switches on the index
// found here. No keyword may begin with an earlier one, since the search takes the first match: a
// new word starting with "w" below the row "w" would not be reached.
constexpr StampKeyword stampKeywords[stampKeywordCount] = {
    {"keloversion", "Internal Kelo version"},
    {"filename", "Max project file name"},
    {"frame", "Current frame number"},
    {"rendertime", "Duration of the render time"},
    {"primitives", "Number of internal Kelo primitives used in rendering"},
    {"computername", "The name of the computer this frame was rendered on"},
    {"date", "Date at the end of rendering"},
    {"time", "Time at the end of rendering"},
    {"w", "Width"},
    {"h", "Height"},
    {"ram", "Physical memory available (RAM)"},
    {"vmem", "Virtual memory available"},
    {"mhz", "The speed in Mhz of the CPUs"},
    {"cpu", "CPU type and number of CPUs available"},
    {"os", "OS version"},
    {"camera", "Camera name (camera views only)"},
};

enum Keyword {
  keloVersion,
  fileName,
  frameKeyword,
  renderTime,
  primitives,
  computerName,
  dateKeyword,
  timeKeyword,
  widthKeyword,
  heightKeyword,
  ram,
  vmem,
  mhz,
  cpu,
  os,
  camera,
};

// The system versions the stamp names, by major and minor version.
struct OsName {
  DWORD major, minor;
  const char* name;
};
// Both numbers must match a row; version 5.2, for instance, gives UNKNOWN.
constexpr OsName osNames[] = {
    {4, 0, "WinNT"}, {4, 10, "Win98"}, {4, 90, "WinME"}, {5, 0, "Win2000"}, {5, 1, "WinXP"},
};

constexpr size_t stampLength = 511;
constexpr size_t windowValueLength = 127;
// In getStampKeyword's buffer the keyword takes up to 31 characters and a zero, so the description
// starts at byte 32. With its 127 characters and zero, the caller must supply 160 bytes.
constexpr int keywordOffset = 32;
constexpr size_t keywordLength = 31;

// The arguments must match the pattern's types, as with printf; text beyond 127 characters is cut.
template <class... Args>
std::string format(const char* pattern, Args... args) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

std::string readComputerName() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return "";
  char name[256];
  DWORD size = sizeof name;
  const LSTATUS status =
      RegQueryValueExA(key, "ComputerName", nullptr, nullptr, reinterpret_cast<LPBYTE>(name), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "";
  // Registry data need not end in a zero, so the scan stops at the size the query returned.
  std::string text(name, strnlen(name, std::min<size_t>(size, sizeof name)));
  // The lambda takes an unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The call returns the number of characters written, or 0 on failure, which gives an empty text.
template <class FormatCall>
std::string systemText(FormatCall call) {
  char text[128];
  return call(text, static_cast<int>(sizeof text)) > 0 ? std::string(text) : std::string();
}

// Megabytes rounded up to a multiple of step.
std::string megabytes(ULONGLONG bytes, long long step) {
  // The shift drops a partial megabyte before the rounding: 2047 MB with step 16 gives (2047 + 15)
  // / 16 * 16 = 2048.
  const long long mb = static_cast<long long>(bytes >> 20);
  return format("%lldMB", (mb + step - 1) / step * step);
}

std::string osText() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExA(&version))
    for (const OsName& os : osNames)
      if (os.major == version.dwMajorVersion && os.minor == version.dwMinorVersion) return os.name;
  return "UNKNOWN";
}

INode* viewNode(KRender& renderer) { return static_cast<INode*>(renderer.GetReference(KRender::viewNodeRef)); }

// The keyword whose letters follow the percent sign at text, first in table order; -1 for none.
int keywordAt(const char* text) {
  for (int i = 0; i < stampKeywordCount; i++)
    if (std::strncmp(text, stampKeywords[i].keyword, std::strlen(stampKeywords[i].keyword)) == 0) return i;
  return -1;
}

}  // namespace

// An index outside the table gives an empty text, as does a failed query for the computer name,
// date, time or memory.
std::string stampKeywordValue(KRender& renderer, int index, const StampFrame& frame) {
  std::string text;
  switch (index) {
    case keloVersion:
      text = keloVersionLabel;
      break;
    case fileName:
      text = GetCOREInterface()->GetCurFileName();
      break;
    case frameKeyword:
      // Frame 7 reads 00007 in the window and 0007 in the stamp.
      text = format(frame.forWindow ? "%05i" : "%04i", frame.frameNumber);
      break;
    case renderTime: {
      // For 3725.5 seconds the hours are 1, the minutes 62 modulo 60 = 2 and the seconds 5.5, so
      // the text is "1h 2m 5.5s".
      const double t = frame.renderSeconds;
      text = format("%ih %im %.1fs", static_cast<int>(std::floor(t / 3600.0)),
                    static_cast<int>(std::floor(std::fmod(t / 60.0, 60.0))), std::fmod(t, 60.0));
      break;
    }
    case primitives: {
      const int64_t count = getRenderDriver()->getNumPrimitives();
      // The window shows the low 32 bits of the count as a signed number, the stamp the whole
      // count.
      text = frame.forWindow ? format("%i", static_cast<int>(static_cast<uint32_t>(count)))
                             : format("%lld", static_cast<long long>(count));
      break;
    }
    case computerName:
      text = readComputerName();
      break;
    case dateKeyword:
      text = systemText([](char* out, int size) {
        return GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, out, size);
      });
      break;
    case timeKeyword:
      text = systemText(
          [](char* out, int size) { return GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, out, size); });
      break;
    case widthKeyword:
      text = format("%i", frame.width);
      break;
    case heightKeyword:
      text = format("%i", frame.height);
      break;
    case ram:
    case vmem: {
      MEMORYSTATUSEX status{};
      // GlobalMemoryStatusEx fails unless the structure's size is set first.
      status.dwLength = sizeof status;
      if (GlobalMemoryStatusEx(&status))
        text = index == ram ? megabytes(status.ullTotalPhys, 16) : megabytes(status.ullTotalVirtual, 4);
      break;
    }
    case mhz:
      // The first use in a process waits about a second for the measurement; later uses get the
      // kept value.
      text = format("%iMHz", getCpuMHz());
      break;
    case cpu:
      text = processorText(processorProbe());
      break;
    case os:
      text = osText();
      break;
    case camera: {
      INode* node = viewNode(renderer);
      text = node ? node->GetName() : frame.forWindow ? "<unknown>" : "";
      break;
    }
    default:
      break;
  }
  if (frame.forWindow && text.size() > windowValueLength) text.resize(windowValueLength);
  return text;
}

// For a 640 by 480 frame "%w x %h" becomes "640 x 480", and "%%" becomes a single percent sign. A
// quoted name without its closing quote gives no result at all, and applyStamp then draws nothing.
std::optional<std::string> expandStampText(KRender& renderer, const char* text, const StampFrame& frame) {
  std::string out;
  const char* p = text ? text : "";
  // The length is tested before each step, so one long value can still overshoot the limit; the
  // cut after the loop brings the text back to 511 characters.
  while (*p && out.size() < stampLength) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* tag = p + 1;
    if (*tag == '\0') {
      // A trailing '%' has no character to go with: it is copied and the text ends.
      out += '%';
      break;
    }
    if (*tag == '%') {
      out += '%';
      p = tag + 1;
    } else if (*tag == '"') {
      const char* close = std::strchr(tag + 1, '"');
      if (!close) return std::nullopt;
      const std::string name(tag + 1, close);
      char value[stampLength + 1];
      // A name that getParameterText does not answer adds nothing, and its tag disappears from the
      // text.
      if (getParameterText(renderer, name.c_str(), value, sizeof value)) out += value;
      p = close + 1;
    } else if (const int keyword = keywordAt(tag); keyword >= 0) {
      out += stampKeywordValue(renderer, keyword, frame);
      // Only the keyword's own letters are consumed, so "%frames" gives the frame number followed
      // by "s".
      p = tag + std::strlen(stampKeywords[keyword].keyword);
    } else {
      // An unknown tag stays visible: the percent sign and the character after it are copied as
      // they are.
      out += '%';
      out += *tag;
      p = tag + 1;
    }
  }
  if (out.size() > stampLength) out.resize(stampLength);
  return out;
}

void applyStamp(KRender& renderer, Bitmap* bitmap, int fullWidth, int justify, const char* text,
                const LOGFONT& font, int frameNumber, double renderSeconds) {
  if (!bitmap || !bitmap->Storage()) return;
  StampFrame frame;
  frame.frameNumber = frameNumber;
  frame.renderSeconds = renderSeconds;
  // The size comes from the bitmap itself, so %w and %h describe the image being stamped;
  // fullWidth only affects the band.
  frame.width = bitmap->Width();
  frame.height = bitmap->Height();
  const std::optional<std::string> expanded = expandStampText(renderer, text, frame);
  if (expanded) drawStampBand(*bitmap, fullWidth, justify, expanded->c_str(), font);
}

void getStampKeyword(int index, char* buffer) {
  if (index < 0 || index >= stampKeywordCount) return;
  std::snprintf(buffer, keywordLength + 1, "%s", stampKeywords[index].keyword);
  std::snprintf(buffer + keywordOffset, windowValueLength + 1, "%s", stampKeywords[index].description);
}

// The buffer must hold 128 bytes. An index outside the table leaves it untouched, so the caller
// cannot count on a terminated string then.
void expandStamp(KRender& renderer, int index, char* buffer) {
  if (index < 0 || index >= stampKeywordCount) return;
  const KRender::LastFrame& last = renderer.getLastFrame();
  StampFrame frame;
  frame.frameNumber = last.number;
  frame.renderSeconds = last.seconds;
  frame.width = last.width;
  frame.height = last.height;
  frame.forWindow = true;
  std::snprintf(buffer, windowValueLength + 1, "%s", stampKeywordValue(renderer, index, frame).c_str());
}
