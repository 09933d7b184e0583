/*
 * Turns progress, titles and leveled messages into log lines, console text and host calls.
 * logMessage builds its line in local buffers, then counts and writes it under logLock, which also
 * guards the title stack, the log file and the exception report. setProgress passes the position
 * to the host, whose answer can set the abort flag that checkAbort reads. init runs initConsole,
 * which clears the state before openLog writes the banner; setHostCallback has to come after it,
 * because initConsole clears the callback.
 */
#include "foundation/klmaxrendprog.h"

#include "foundation/threadcrashmarker.h"

#include "foundation/debugoutput.h"
#include "host/coreinterface.h"
#include "host/rendprogresscallback.h"
#include "sobrane/kelocore.h"
#include "wincrt.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

const char* const keloSupportAddress = "support@kelo.example";
const char* const keloVersionLabel = "Oxa 1.5 RC5";

namespace {

const char* const platformName = "x86";
const char* const buildDate = __DATE__;
const char* const buildTime = __TIME__;
const char* const compilerName = "g++";
const double compilerVersion = __GNUC__ + __GNUC_MINOR__ / 10.0;
const char* const rule = "============================================================";

// One byte per part, printed as hex digits: 0x014985 shows as 1.49.85.
constexpr int expectedCoreVersion = 0x014985;
constexpr int lineSize = 512;
constexpr int maxFormatLength = 510;
// Indentation stops here to leave room for the text: after 400 characters and the 9 of "warning:
// ", 91 characters of message still fit below maxLineLength.
constexpr int maxIndentedLength = 400;
constexpr int maxLineLength = 500;
constexpr int maxHostTotal = 32000;
// Must not exceed the 1024 entries of titleStack, because pushTitle checks only this bound.
constexpr int titleStackSize = 1024;
// Compared with the upper 16 bits of GetHostVersion, which the banner divides by 1000: 7000 shows
// as version 7.
constexpr int hostLogVersion = 7000;

const char* const monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class LevelKind { error, warning, info, debug, other };

// Each kind spans 10000 levels, so 9999 is still an error and 10000 a warning. Levels below 0 or
// above 39999 are counted as neither, get no word in the line and reach the host as information.
LevelKind kindOf(int level) {
  if (level < 0 || level > 39999) return LevelKind::other;
  if (level <= 9999) return LevelKind::error;
  if (level <= 19999) return LevelKind::warning;
  if (level <= 29999) return LevelKind::info;
  return LevelKind::debug;
}

DWORD hostLogType(LevelKind kind) {
  switch (kind) {
    case LevelKind::error: return SYSLOG_ERROR;
    case LevelKind::warning: return SYSLOG_WARN;
    case LevelKind::debug: return SYSLOG_DEBUG;
    default: return SYSLOG_INFO;
  }
}

// "hh:mm:ss.s" for a duration in milliseconds.
void formatDuration(char* text, int size, unsigned long long milliseconds) {
  double seconds = static_cast<double>(milliseconds) * 0.001;
  // 3725400 ms are 3725.4 s: 1 whole hour, 62.09 minutes modulo 60 gives 2, and 5.4 seconds
  // remain, so the text is "01:02:05.4".
  boundedPrintf(text, size, "%02i:%02i:%04.1f", static_cast<int>(std::floor(seconds / 3600)),
                static_cast<int>(std::floor(std::fmod(seconds / 60, 60))), std::fmod(seconds, 60));
}

const char* hostName(DWORD appId) {
  if (appId == kAPP_VIZ) return "3dsVIZ";
  if (appId == kAPP_HOST) return "3dsmax";
  return "<Unknown host>";
}

void copyText(char* target, const char* text, size_t size) {
  // strncpy writes no terminator when the text fills the space, so the last byte is set by hand;
  // longer text is cut to size - 1 characters.
  std::strncpy(target, text, size - 1);
  target[size - 1] = '\0';
}

}  // namespace

KLMAXRendProg::KLMAXRendProg() = default;

KLMAXRendProg::~KLMAXRendProg() = default;

int KLMAXRendProg::init() {
  initConsole(1);
  return 0;
}

int KLMAXRendProg::done() {
  hostCallback = nullptr;
  closeLog();
  return -1;
}

void KLMAXRendProg::setTotal(unsigned total) {
  progressTotal = total;
  scaleHostProgress();
}

unsigned KLMAXRendProg::getTotal() { return progressTotal; }

void KLMAXRendProg::scaleHostProgress() {
  // Starts from the unscaled values each time, so halvings do not add up over calls. Both are
  // halved together to keep their ratio: 25000 of 100000 becomes 6250 of 25000. They are doubles,
  // so halving drops no remainder.
  hostProgress = progressPosition;
  hostTotal = progressTotal;
  while (hostTotal > maxHostTotal) {
    hostProgress /= 2;
    hostTotal /= 2;
  }
}

// Needs a host callback; both callers check for one first. An answer of 0 means the user wants to
// stop.
int KLMAXRendProg::hostProgressAnswer() {
  return hostCallback->Progress(static_cast<int>(hostProgress), static_cast<int>(hostTotal));
}

void KLMAXRendProg::setProgress(unsigned position) {
  if (copyToHostLog && position > progressPosition && progressTotal != 0) {
    unsigned long long total = progressTotal;
    // Integer division yields the tenths reached: with a total of 200, going from 19 to 20 changes
    // 0 to 1 and logs 10 %. A jump over several tenths logs one line. progressPosition must still
    // hold the old position here, and 10ull keeps the products from overflowing 32 bits.
    if (10ull * position / total != 10ull * progressPosition / total)
      logMessage(0, 20000, "%i %% completed.\n", static_cast<int>(100ull * position / total));
  }
  progressPosition = position;
  if (!hostCallback) return;
  // The unsigned difference stays right when the tick count wraps past zero.
  DWORD elapsed = GetTickCount() - timerStart;
  // Numbers the half seconds since startTimer: 1499 ms gives 2 and 1500 ms gives 3, so a title
  // goes out on the first call within a new half second.
  if (timerRunning && elapsed / 500 != lastHalfSecond) {
    lastHalfSecond = elapsed / 500;
    sendTimedTitle(elapsed);
  }
  scaleHostProgress();
  if (hostProgressAnswer() == 0) setAborted(1);
}

void KLMAXRendProg::sendTimedTitle(DWORD elapsed) {
  char elapsedText[64];
  char estimateText[64];
  formatDuration(elapsedText, sizeof elapsedText, elapsed);
  // Estimates the whole duration, not the rest, by proportion: 30000 ms at position 250 of 1000
  // gives 120000 ms. The product is formed in 64 bits, and position 0 gives 0 instead of a
  // division by zero.
  unsigned long long estimate =
      progressPosition > 0 ? static_cast<unsigned long long>(elapsed) * progressTotal / progressPosition : 0;
  formatDuration(estimateText, sizeof estimateText, estimate);
  char title[lineSize];
  // The title is formatted under the lock because another thread may change currentTitle or the
  // stack; the host is called after leaving it.
  logLock.spinEnter();
  const char* top = titleDepth > 0 ? titleStack[titleDepth - 1] : currentTitle;
  boundedPrintf(title, sizeof title, "%s [%s] [%s est]", top, elapsedText, estimateText);
  logLock.leave();
  hostCallback->SetTitle(title);
}

unsigned KLMAXRendProg::getProgress() { return progressPosition; }

void KLMAXRendProg::setTitle(const char* title) {
  logLock.spinEnter();
  copyText(currentTitle, title, sizeof currentTitle);
  titleDepth = 0;
  logLock.leave();
  if (!hostCallback) return;
  // The host gets the full text; only the kept copy is cut.
  hostCallback->SetTitle(title);
  if (!timerRunning && copyToHostLog) logMessage(0, 20000, "%s\n", title);
}

int KLMAXRendProg::checkAbort() {
  if (!hostCallback) return aborted();
  // A flag that is already set returns before the host is asked, so "Cancelled." is logged only
  // when the flag becomes set during this call.
  if (aborted()) return 1;
  // Sends the values last scaled by setTotal or setProgress.
  if (hostProgressAnswer() == 0) setAborted(1);
  if (!aborted()) return 0;
  logMessage(4, 20000, "Cancelled.\n");
  return 1;
}

int KLMAXRendProg::getAbort() { return aborted(); }

void KLMAXRendProg::setAbort(int abort) { setAborted(abort); }

int KLMAXRendProg::getPumpMessages() { return pumpMessagesEnabled; }

int KLMAXRendProg::pumpMessages() {
  if (!pumpMessagesEnabled) return 0;
  HWND mainWindow = GetCOREInterface()->GetMainHWnd();
  MSG message;
  // PeekMessage does not wait, so the loop ends once no message for the main window or its
  // children is left.
  while (PeekMessage(&message, mainWindow, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
  return 0;
}

int KLMAXRendProg::syncHostProgress() {
  if (hostCallback)
    hostCallback->Progress(static_cast<int>(progressPosition), static_cast<int>(progressTotal));
  return syncValue;
}

void KLMAXRendProg::setSyncValue(int value) { syncValue = value; }

void* KLMAXRendProg::getSelf(int) { return this; }

void KLMAXRendProg::logMessage(int, int level, const char* format, ...) {
  if (logDisabled && level >= 0) return;

  char cleaned[maxFormatLength + 1];
  // Line ends are taken out of the format because the file output adds its own; those inside
  // arguments stay.
  int cleanedLength = 0;
  for (const char* c = format; *c != '\0' && cleanedLength < maxFormatLength; ++c)
    if (*c != '\r' && *c != '\n') cleaned[cleanedLength++] = *c;
  cleaned[cleanedLength] = '\0';

  char line[lineSize];
  SYSTEMTIME now;
  GetLocalTime(&now);
  // SYSTEMTIME counts months from 1; the clamp keeps the index inside monthNames.
  int month = now.wMonth - 1;
  if (month < 0) month = 0;
  if (month > 11) month = 11;
  int length = boundedPrintf(line, lineSize, "[%i/%s/%i|%02i:%02i:%02i] ", now.wYear, monthNames[month],
                             now.wDay, now.wHour, now.wMinute, now.wSecond);

  // Atomic because logLock is not held here; increaseIndent and decreaseIndent store the value
  // atomically to match.
  int indent = __atomic_load_n(&indentLevel, __ATOMIC_RELAXED);
  for (int i = 0; i < indent && length < maxIndentedLength; ++i)
    for (int blank = 0; blank < 2 && length < maxIndentedLength; ++blank) line[length++] = ' ';
  // The line is used from three starts: from its beginning for the file, from bodyStart (no time
  // or indentation) for the console, and from messageStart (no level word either) for the host,
  // which gets the kind as a log type.
  int bodyStart = length;

  LevelKind kind = kindOf(level);
  const char* word = kind == LevelKind::error ? "error: " : kind == LevelKind::warning ? "warning: " : "";
  std::memcpy(line + length, word, std::strlen(word));
  length += static_cast<int>(std::strlen(word));
  int messageStart = length;

  va_list args;
  va_start(args, format);
  // The size counts the terminator, so the line ends at 500 characters at most. If formatting
  // fails, the line ends after the level word.
  if (std::vsnprintf(line + length, static_cast<size_t>(maxLineLength + 1 - length), cleaned, args) < 0)
    line[length] = '\0';
  va_end(args);

  // reportException calls this while holding logLock, so the lock must let its owner enter again.
  logLock.spinEnter();
  if (kind == LevelKind::error) ++errorCount;
  if (kind == LevelKind::warning) ++warningCount;
  // Only full verbosity shows the time and indentation on the console. The file below gets the
  // line whatever the verbosity.
  if (level <= verbosity) consoleWindow.addText(level, verbosity < 39999 ? line + bodyStart : line);
  if (logFile) {
    std::fputs(line, logFile);
    std::fputc('\n', logFile);
    // Flushed after each line, so lines already logged survive a crash of the process.
    std::fflush(logFile);
  }
  if ((kind == LevelKind::error || (copyToHostLog && level <= verbosity)) &&
      static_cast<int>(GetHostVersion() >> 16) >= hostLogVersion)
    GetCOREInterface()->Log()->LogEntry(hostLogType(kind) | SYSLOG_BROADCAST, FALSE, nullptr, "[Kelo] %s\n",
                                        line + messageStart);
  logLock.leave();
}

void KLMAXRendProg::disableLog() { logDisabled = 1; }

void KLMAXRendProg::enableLog() { logDisabled = 0; }

void KLMAXRendProg::increaseIndent() {
  logLock.spinEnter();
  // The lock keeps two changes from losing one another; the atomic store is for logMessage, which
  // reads without the lock.
  __atomic_store_n(&indentLevel, indentLevel + 1, __ATOMIC_RELAXED);
  logLock.leave();
}

void KLMAXRendProg::decreaseIndent() {
  logLock.spinEnter();
  __atomic_store_n(&indentLevel, indentLevel - 1, __ATOMIC_RELAXED);
  logLock.leave();
}

void KLMAXRendProg::resetExceptionReport() {
  logLock.spinEnter();
  exceptionReportArmed = 1;
  exceptionBoxShown = 0;
  exceptionText[0] = '\0';
  logLock.leave();
}

void KLMAXRendProg::reportException(int flags, const char* what) {
  logLock.spinEnter();
  if (exceptionReportArmed) {
    // The thread's own marker, where it has set one: the shared one may be another thread's.
    const bool own = threadCrashMarker.owner == static_cast<const KUtils::ProgressCallback*>(this);
    boundedPrintf(exceptionText, sizeof exceptionText,
                  "UNHANDLED EXCEPTION: %s\nLast marker is at %s, line %i: %s\n", what,
                  own ? threadCrashMarker.file : markerFile, own ? threadCrashMarker.line : markerLine,
                  own ? threadCrashMarker.label : markerLabel);
    // Level 0 makes it an error line, and "%s" keeps percent signs in the exception's text from
    // being read as conversions.
    logMessage(flags, 0, "%s", exceptionText);
    exceptionReportArmed = 0;
    // Left by hand before each rethrow, since unwinding would not release it. The bare throw needs
    // an exception being handled, else the program terminates.
    logLock.leave();
    throw;
  }
  if (exceptionBoxShown) {
    logLock.leave();
    return;
  }
  // Set before the switch is tested, so with the box disabled the second report rethrows and later
  // ones still return.
  exceptionBoxShown = 1;
  if (!exceptionBoxEnabled) {
    logLock.leave();
    throw;
  }
  char note[lineSize];
  boundedPrintf(
      note, sizeof note,
      "Please note that although this error is generated by Kelo, it may not be Kelo that caused it.\n"
      "If you feel it is Kelo that caused this error, please send the file %s and, if possible, (a part "
      "of) your scene to %s\n\nPress Cancel to abort rendering or Ok to continue",
      logFileName, keloSupportAddress);
  // The first report's text is still in exceptionText; the note is appended within the space that
  // remains.
  size_t used = std::strlen(exceptionText);
  boundedPrintf(exceptionText + used, static_cast<int>(sizeof exceptionText - used), "%s", note);
  // MB_DEFBUTTON2 makes Cancel the default button, so pressing Enter aborts.
  if (MessageBoxA(nullptr, exceptionText, "Kelo exception",
                  MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2 | MB_TASKMODAL) == IDCANCEL)
    setAborted(1);
  logLock.leave();
}

int KLMAXRendProg::startTimer() {
  timerRunning = 1;
  timerStart = GetTickCount();
  progressPosition = 0;
  // With 0 as the last half second, the first timed title comes after 500 ms at the earliest.
  lastHalfSecond = 0;
  return 0;
}

void KLMAXRendProg::stopTimer() {
  char elapsedText[64];
  formatDuration(elapsedText, sizeof elapsedText, GetTickCount() - timerStart);
  char title[lineSize];
  logLock.spinEnter();
  // Names currentTitle even if pushed titles are still on the stack.
  boundedPrintf(title, sizeof title, "%s: done [%s]", currentTitle, elapsedText);
  logLock.leave();
  if (hostCallback) hostCallback->SetTitle(title);
  timerRunning = 0;
}

void KLMAXRendProg::pushTitle(const char* title) {
  logLock.spinEnter();
  // The host is not called here; the new top shows with the next timed title.
  if (titleDepth < titleStackSize) titleStack[titleDepth++] = title;
  logLock.leave();
}

void KLMAXRendProg::popTitle() {
  logLock.spinEnter();
  if (titleDepth > 0) --titleDepth;
  logLock.leave();
}

int KLMAXRendProg::openLog() {
  logDisabled = 0;
  logLock.spinEnter();
  int reason = 0;
  // A file that is already open is kept, and the banner is logged once more.
  if (!logFile) {
    debugPrintf("[KLMAXRendProg] Creating log file.\n");
    // Empties an existing file; while it is open, others may read but not write it.
    logFile = _fsopen(logFileName, "wt", _SH_DENYWR);
    if (!logFile) {
      // Saved at once, because later calls can change errno.
      reason = errno;
      debugPrintf("[KLMAXRendProg] Could not create log file.\n");
    }
  }
  logLock.leave();
  if (reason != 0) reportUnwritableLog(logFileName, reason);
  debugPrintf("[KLMAXRendProg] Printing system info.\n");
  info("%s", rule);
  info("Console created, Kelo %s for %s from %s, %s", keloVersionLabel, platformName, buildDate, buildTime);
  info("%s", rule);
  info("Compiled with %s, version %g", compilerName, compilerVersion);
  info("Host is %s, version %g", hostName(GetCOREInterface()->GetAppID()), (GetHostVersion() >> 16) / 1000.0);
  int version = KUtils::getKeloVersion_1012();
  info("Kelo DLL version is %x.%02x.%02x", (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF);
  // A different version only draws a warning; start-up goes on.
  if (version != expectedCoreVersion)
    warning("Wrong Kelo DLL version, %x.%02x.%02x expected.", (expectedCoreVersion >> 16) & 0xFF,
            (expectedCoreVersion >> 8) & 0xFF, expectedCoreVersion & 0xFF);
  debugPrintf("[KLMAXRendProg] Console created.\n");
  return 1;
}

int KLMAXRendProg::closeLog() {
  // Under the lock, so that no line of another thread reaches a closed file.
  logLock.spinEnter();
  if (logFile) {
    info("%s", rule);
    info("Console closed normally");
    info("%s", rule);
    std::fclose(logFile);
  }
  // Later messages then skip the file, and the next openLog creates it anew.
  logFile = nullptr;
  logLock.leave();
  consoleWindow.shutdown();
  return 1;
}

void KLMAXRendProg::showConsole() { consoleWindow.show(); }

void KLMAXRendProg::hideConsole() { consoleWindow.hide(); }

int KLMAXRendProg::initConsole(int createWindow) {
  // Cleared before openLog, whose banner already uses the indentation. The verbosity and the
  // message counters keep their values.
  progressPosition = 0;
  progressTotal = 0;
  hostCallback = nullptr;
  setAborted(0);
  syncValue = 0;
  timerRunning = 0;
  currentTitle[0] = '\0';
  lastHalfSecond = 0;
  indentLevel = 0;
  titleDepth = 0;
  debugPrintf("[KLMAXRendProg] Creating console window.\n");
  // The window comes before openLog so that the banner can appear in it.
  if (createWindow) createConsoleWindow();
  debugPrintf("[KLMAXRendProg] Creating the console.\n");
  openLog();
  debugPrintf("[KLMAXRendProg] Initialized.\n");
  return 0;
}

int KLMAXRendProg::createConsoleWindow() {
  // GetModuleHandleA finds only a module already loaded and adds no reference to it.
  consoleWindow.Init(GetModuleHandleA("quilmar"), "Kelo messages", GetCOREInterface()->GetMainHWnd());
  return 1;
}

RendProgressCallback* KLMAXRendProg::setHostCallback(RendProgressCallback* callback, int pump) {
  // The pointer is borrowed: nothing here deletes it, so it must be replaced before the callback
  // goes away.
  hostCallback = callback;
  pumpMessagesEnabled = pump;
  return callback;
}

void KLMAXRendProg::setVerbosity(int choice) {
  // Each value is the upper end of a range in kindOf, so the test level <= verbosity takes in
  // whole kinds.
  switch (choice) {
    case 1: verbosity = 9999; break;
    case 2: verbosity = 19999; break;
    case 3: verbosity = 29999; break;
    default: verbosity = 39999; break;
  }
}

void KLMAXRendProg::resetCounters() {
  errorCount = 0;
  warningCount = 0;
}

void KLMAXRendProg::redirectLog(const char* name) {
  if (name == nullptr) return;
  // A name as long as the array would leave no room for the terminator.
  if (std::strlen(name) >= sizeof logFileName) {
    logMessage(0, 0, "Cannot redirect the log file: the name has more than %i characters\n",
               static_cast<int>(sizeof logFileName - 1));
    return;
  }
  char current[sizeof logFileName];
  char wanted[sizeof logFileName];
  // Full paths make a relative and an absolute spelling of one file match, so naming the current
  // log again does not empty it. If either path cannot be resolved, the switch goes ahead.
  if (_fullpath(current, logFileName, sizeof current) && _fullpath(wanted, name, sizeof wanted) &&
      strcasecmp(current, wanted) == 0)
    return;

  // Under the lock, so that no line of another thread reaches a closed file.
  logLock.spinEnter();
  if (logFile) {
    // The old file's last line tells the reader where the log continues.
    std::fprintf(logFile, "Redirecting log file to \"%s\"\n", name);
    std::fclose(logFile);
    logFile = nullptr;
  }
  copyText(logFileName, name, sizeof logFileName);
  logFile = _fsopen(logFileName, "wt", _SH_DENYWR);
  const int reason = logFile ? 0 : errno;
  if (logFile) {
    char header[lineSize];
    boundedPrintf(header, sizeof header, "Console created, Kelo %s from %s, %s\n", keloVersionLabel, buildDate,
                  buildTime);
    // The header carries its own line end, so the format has none after it and the rule is one
    // character longer than the visible text.
    std::string headerRule(std::strlen(header), '=');
    std::fprintf(logFile, "%s\n%s%s\n", headerRule.c_str(), header, headerRule.c_str());
    std::fflush(logFile);
  }
  logLock.leave();
  // logFile is null by now, so this error can reach only the console and the host's log.
  if (reason != 0) reportUnwritableLog(name, reason);
}

void KLMAXRendProg::reportUnwritableLog(const char* name, int reason) {
  logMessage(0, 0, "Cannot create the log file \"%s\": %s; the log goes on without it\n", name,
             std::strerror(reason));
}
