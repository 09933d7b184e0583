/*
 * Keeps named sets of renderer settings in a text file and loads, saves, deletes and lists them. A
 * preset holds one rollup per saved parameter block, and a rollup one line per parameter with its
 * id, name and value. A "file" item sends the reader on to another presets file, and each
 * operation records the files it visits so that a loop of redirects ends. Saving is deletion with
 * a text to append, so both replace the file through a scratch file and a rename. A separate
 * pointer file names the current presets file; without it a default path is used.
 */
#include "renderer/presets.h"

#include "foundation/regularfile.h"
#include "host/classdesc.h"
#include "host/classdirectory.h"
#include "host/coreinterface.h"
#include "host/paramblock.h"
#include "renderer/krender.h"
#include "renderer/krendermodule.h"
#include "renderer/presettokenizer.h"
#include "renderer/settingsschema.h"
#include "wincrt.h"
#include "winfile.h"
#include "winpath.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace {

// Counts characters without the terminator; presetsFilePath sizes its line buffer from it.
constexpr size_t maxPath = 511;

// The superclass that each reference parameter takes: a preset creates only classes of it.
struct ReferenceClass {
  ParamID param;
  SClass_ID superClass;
};
// A reference parameter missing from this table can be cleared by a preset but gets no object
// created.
constexpr ReferenceClass referenceClasses[] = {{settings::filter_kernel, FILTER_KERNEL_CLASS_ID}};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FileHolder = std::unique_ptr<FILE, FileCloser>;

// The name must bring its own leading backslash, since it is joined to the directory as it stands.
// The result is cut at maxPath: a directory of 505 characters and a name of 9 make 514, cut to
// 511.
std::string configFile(const char* name) {
  std::string path = GetCOREInterface()->GetDir(APP_PLUGCFG_DIR);
  path.resize(std::min(path.size(), maxPath));
  path += name;
  path.resize(std::min(path.size(), maxPath));
  return path;
}

std::string pointerFilePath() { return configFile("\\kelo_presets_file.cfg"); }

// The whole file, or false when it cannot be opened or is no regular file (errno EINVAL).
bool readFile(const std::string& path, std::string& text) {
  FileHolder file(openRegularFile(path.c_str()));
  if (!file) return false;
  // Cleared only once the file is open, so a failed open leaves the caller's text as it was.
  text.clear();
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  return true;
}

// Files visited by one operation, by their resolved name: a redirect back to one is a cycle.
class VisitedFiles {
public:
  // False when the file was visited before.
  bool enter(const std::string& path) {
    std::error_code error;
    // Resolves links and ".." so that two spellings of one file count as the same; a file that
    // does not exist still gets a name.
    std::filesystem::path name = std::filesystem::weakly_canonical(kwin32::mapPath(path.c_str()), error);
    // When resolving fails, the mapped path stands in as the key. The insertion tells whether the
    // name was new.
    return files.insert(error ? kwin32::mapPath(path.c_str()) : name.string()).second;
  }

private:
  std::set<std::string> files;
};

ErrorChain cycleError(const char* function, const std::string& path) {
  return ErrorChain(function, -1, "File \"%s\" redirects back to a presets file already read", path.c_str());
}

const char* blockDisplayName(IParamBlock2* block) {
  const char* name = settingsSchema().getString(block->GetDesc()->local_name);
  return name ? name : "";
}

// 0 means that the parameter is not in the table, and setReference then creates nothing.
SClass_ID referenceSuperClass(ParamID id) {
  for (const ReferenceClass& entry : referenceClasses)
    if (entry.param == id) return entry.superClass;
  return 0;
}

// An unset reference ("0 0") clears the value; otherwise only a class the host knows, of the
// superclass the parameter takes, is created.
void setReference(IParamBlock2* block, ParamID id, TimeValue t, uint32_t partA, uint32_t partB,
                  uint32_t superClass) {
  // Tested before the superclass, because writeValue writes an unset reference as two numbers
  // without one.
  if (partA == 0 && partB == 0) {
    block->SetValue(id, t, static_cast<ReferenceTarget*>(nullptr));
    return;
  }
  const SClass_ID wanted = referenceSuperClass(id);
  // The superclass in the file must agree with the table's; the lookup below uses the table's
  // value.
  if (wanted == 0 || superClass != wanted) return;
  ClassDesc2* desc = GetCOREInterface()->GetDllDir().ClassDir().FindClass(wanted, Class_ID(partA, partB));
  if (!desc) return;
  block->SetValue(id, t, static_cast<ReferenceTarget*>(desc->Create(FALSE)));
}

// Reads one value by the parameter's type and sets it; unknown ids and types that carry no
// value set nothing. Leftover value tokens are passed over, so a hand-edited line cannot end
// the roll-up early.
void readParameter(PresetTokenizer& tokens, IParamBlock2* block, ParamID id, TimeValue t) {
  const int type = block->GetParameterType(id);
  switch (type) {
    case TYPE_FLOAT:
      block->SetValue(id, t, tokens.readFloat());
      break;
    case TYPE_INT:
    case TYPE_BOOL:
      block->SetValue(id, t, static_cast<int>(tokens.readInt()));
      break;
    case TYPE_RGBA: {
      // Separate declarations fix the reading order; as arguments of one call the three reads
      // could run in any order.
      const float r = tokens.readFloat(), g = tokens.readFloat(), b = tokens.readFloat();
      block->SetValue(id, t, Color(r, g, b));
      break;
    }
    case TYPE_POINT3: {
      const float x = tokens.readFloat(), y = tokens.readFloat(), z = tokens.readFloat();
      block->SetValue(id, t, Point3(x, y, z));
      break;
    }
    case TYPE_STRING:
    case TYPE_FILENAME: {
      std::string text;
      // An unreadable string leaves the parameter at its present value.
      if (tokens.readString(text)) block->SetValue(id, t, text.c_str());
      break;
    }
    case TYPE_REFTARG: {
      const uint32_t a = tokens.readUInt(), b = tokens.readUInt(), superClass = tokens.readUInt();
      setReference(block, id, t, a, b, superClass);
      break;
    }
    default:
      break;
  }
  // Stops at the end of the text, a closing brace, or the letter or underscore that starts a word.
  // For a float line holding 1.0 2.0 3.0, the first is set, the other two are skipped, and the
  // next "parameter" is left to read.
  for (int c = tokens.peek(); c >= 0 && c != '}' && c != '_' && !std::isalpha(c); c = tokens.peek())
    tokens.skipToken();
}

// Applies values as they are read, so when the text turns out malformed, the parameters set up to
// that point keep their new values.
void readRollups(PresetTokenizer& tokens, KRender* renderer) {
  const TimeValue t = GetCOREInterface()->GetTime();
  std::string word, text;
  while (tokens.readIdentifier(word)) {
    if (word != "rollup") continue;
    const int number = tokens.readInt();
    if (!tokens.readString(text) || !tokens.expect('{')) return;
    // The number is the block's index, as savePreset writes it. The rollup's name is read only to
    // get past it.
    IParamBlock2* block = renderer->GetParamBlock(number);
    if (!block) return;
    while (tokens.readIdentifier(word)) {
      const ParamID id = static_cast<ParamID>(tokens.readInt());
      // The name is not compared with anything: the id alone picks the parameter, so renumbering
      // ids changes what stored presets set.
      if (!tokens.readString(text)) return;
      readParameter(tokens, block, id, t);
    }
    if (!tokens.expect('}')) return;
  }
}

ErrorChain loadFrom(const std::string& path, const char* name, KRender* renderer, VisitedFiles& visited) {
  if (!visited.enter(path)) return cycleError("loadPreset", path);
  std::string text;
  if (!readFile(path, text)) return ErrorChain("loadPreset", -1, "Cannot open file \"%s\"", path.c_str());
  PresetTokenizer tokens(text);
  std::string word, value;
  while (tokens.readIdentifier(word)) {
    if (word == "file") {
      if (!tokens.readString(value)) break;
      // Whatever follows a redirect in this file is not read. Presets before it have already been
      // compared, so a match there wins over one in the next file.
      return loadFrom(value, name, renderer, visited);
    }
    if (word != "preset") continue;
    if (!tokens.readString(value) || !tokens.expect('{')) break;
    if (value == name) {
      readRollups(tokens, renderer);
      // The first preset of the name is the one used; later ones are not looked at.
      break;
    }
    tokens.skipBlock();
  }
  // A name that was not found also ends here without an error; ApplyPreset asks presetNames to
  // tell the difference.
  return ErrorChain();
}

// True when the text reads to its end as preset items, "file" redirects and comments: only
// such a file may be rewritten when a redirect names it.
bool holdsOnlyPresets(const std::string& text) {
  PresetTokenizer tokens(text);
  std::string word, value;
  while (!tokens.atEnd()) {
    // An empty or comment-only text does not get here and passes the test.
    if (!tokens.readIdentifier(word) || (word != "preset" && word != "file")) return false;
    if (!tokens.readString(value)) return false;
    if (word == "file") continue;
    if (!tokens.expect('{')) return false;
    const std::string_view body = tokens.skipBlock();
    // The body includes its closing brace, so a block that runs into the end of the text shows by
    // lacking one.
    if (body.empty() || body.back() != '}') return false;
  }
  return true;
}

// A name beside path that no other file has, created exclusively.
FILE* createScratchFile(const std::string& path, std::string& scratch) {
  std::random_device device;
  std::mt19937 random(device());
  for (int attempt = 0; attempt < 64; attempt++) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    // Next to the target, so the later rename stays within one directory.
    scratch = path + suffix;
    // The "x" makes the open fail when the name is taken, so an existing file is not overwritten.
    if (FILE* file = _fsopen(scratch.c_str(), "wbx", _SH_DENYNO)) return file;
    // Only a taken name is worth another try; other failures are reported at once, with errno
    // still set.
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// Cuts a long path to size - 1 characters and terminates it; without a buffer it does nothing.
void copyPath(const std::string& path, char* buffer, int size) {
  if (!buffer || size < 1) return;
  const size_t count = std::min(path.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, path.data(), count);
  buffer[count] = '\0';
}

// Removes the presets of that name from the file, and with a preset's text appends it to the
// file's other presets (savePreset). The file is replaced in one rename, so a write that fails
// leaves it as it was.
ErrorChain deleteFrom(const std::string& path, const char* name, const std::string* appended, bool redirected,
                      std::string& finalPath, VisitedFiles& visited) {
  // Set again at each redirect, so the caller learns the last file reached, also when an error
  // follows.
  finalPath = path;
  if (!visited.enter(path)) return cycleError("deletePreset", path);
  std::string text;
  const bool read = readFile(path, text);
  // Taken at once, before another call can change errno.
  const int reason = read ? 0 : errno;
  // A missing file is success, or starts anew with a saved preset; a device or a pipe is no
  // presets file.
  if (!read && reason != EINVAL) {
    if (!appended) return ErrorChain();
    // Only a file that does not exist may start anew; one that exists but cannot be opened is
    // reported, so that it is not replaced by the saved preset alone.
    if (reason != ENOENT || path.empty()) return ErrorChain("savePreset", -1, "Cannot open file \"%s\"", path.c_str());
  } else if (!read || (redirected && !holdsOnlyPresets(text))) {
    return ErrorChain("deletePreset", -1, "File \"%s\" is not a presets file; it was left unchanged", path.c_str());
  }

  std::string kept, word, value;
  PresetTokenizer tokens(text);
  while (tokens.readIdentifier(word)) {
    if (word == "file") {
      if (!tokens.readString(value)) break;
      // The presets kept so far are dropped here and this file stays unchanged; only the file at
      // the end of the redirects is rewritten.
      return deleteFrom(value, name, appended, true, finalPath, visited);
    }
    if (word != "preset") continue;
    if (!tokens.readString(value) || !tokens.expect('{')) break;
    const std::string_view body = tokens.skipBlock();
    // Drops each preset of the name, so duplicates go together.
    if (value == name) continue;
    // The body is copied as it was, closing brace included; only the heading is rebuilt. Text
    // between presets, such as comments, is not carried over.
    kept += "preset \"" + value + "\" {";
    kept += body;
    kept += "\r\n";
  }
  // The saved preset goes last, wherever an older one of its name stood.
  if (appended) kept += *appended;

  std::string scratch;
  FileHolder file(createScratchFile(path, scratch));
  if (!file) {
    if (appended) return ErrorChain("savePreset", -1, "Cannot open file \"%s\"", path.c_str());
    return ErrorChain("deletePreset", -1, "Could not open file \"%s\" for writing", scratch.c_str());
  }
  const bool written = std::fwrite(kept.data(), 1, kept.size(), file.get()) == kept.size();
  // Buffered data may fail to reach the disk only at this point, so the close is checked as well.
  // Releasing the handle first keeps the holder from closing it again.
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    // Saved before DeleteFileA, which may change errno.
    const int failure = errno;
    DeleteFileA(scratch.c_str());
    if (appended)
      return ErrorChain("savePreset", -1, "Cannot write file \"%s\": %s", path.c_str(), std::strerror(failure));
    return ErrorChain("deletePreset", -1, "Could not open file \"%s\" for writing", scratch.c_str());
  }
  // Runs after the file is closed, so the complete text takes the old file's place.
  if (!MoveFileExA(scratch.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(scratch.c_str());
    return ErrorChain(appended ? "savePreset" : "deletePreset", -1, "Could not rename file \"%s\" to \"%s\"",
                      scratch.c_str(), path.c_str());
  }
  return ErrorChain();
}

// Appends the printf-style text to text.
void appendFormat(std::string& text, const char* format, ...) {
  va_list arguments, copy;
  va_start(arguments, format);
  // A va_list can be walked only once, so the measuring pass gets a copy.
  va_copy(copy, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size > 0) {
    const size_t start = text.size();
    // One character more than the text, for the terminator vsnprintf writes; it is cut off
    // afterwards. The text "42" needs size 2, gets room for 3 and is cut back to 2.
    text.resize(start + static_cast<size_t>(size) + 1);
    std::vsnprintf(text.data() + start, static_cast<size_t>(size) + 1, format, arguments);
    text.resize(start + static_cast<size_t>(size));
  }
  va_end(arguments);
}

// Writes the value of one parameter as its type says; other types write nothing.
void writeValue(std::string& text, IParamBlock2* block, ParamID id, TimeValue t) {
  // GetValue narrows this interval, but the result is not needed here.
  Interval valid = FOREVER;
  switch (block->GetParameterType(id)) {
    case TYPE_FLOAT: {
      float value = 0.0f;
      block->GetValue(id, t, value, valid);
      // Six decimals are kept, so 0.0000004 is stored as 0.000000.
      appendFormat(text, "%.6f", value);
      break;
    }
    case TYPE_INT:
    case TYPE_BOOL: {
      int value = 0;
      block->GetValue(id, t, value, valid);
      appendFormat(text, "%d", value);
      break;
    }
    case TYPE_RGBA: {
      Color value(0.0f, 0.0f, 0.0f);
      block->GetValue(id, t, value, valid);
      appendFormat(text, "%.6f %.6f %.6f", value.r, value.g, value.b);
      break;
    }
    case TYPE_POINT3: {
      Point3 value(0.0f, 0.0f, 0.0f);
      block->GetValue(id, t, value, valid);
      appendFormat(text, "%.6f %.6f %.6f", value.x, value.y, value.z);
      break;
    }
    case TYPE_STRING:
    case TYPE_FILENAME: {
      const char* value = nullptr;
      block->GetValue(id, t, value, valid);
      // Quotes within the value are not escaped, which is why savePreset asks unreadableString
      // first.
      appendFormat(text, "\"%s\"", value ? value : "");
      break;
    }
    case TYPE_REFTARG: {
      ReferenceTarget* value = nullptr;
      block->GetValue(id, t, value, valid);
      // Only the class is stored, in the order readParameter reads it: part A, part B, superclass.
      // The object's own settings are not saved.
      if (value)
        appendFormat(text, "%u %u %u", static_cast<unsigned>(value->ClassID().PartA()),
                     static_cast<unsigned>(value->ClassID().PartB()), static_cast<unsigned>(value->SuperClassID()));
      else
        text += "0 0";
      break;
    }
    default:
      break;
  }
}

// Only strings and file names can hold a quote, which would end the value early when read back.
bool unreadableString(IParamBlock2* block, ParamID id, TimeValue t) {
  const int type = block->GetParameterType(id);
  if (type != TYPE_STRING && type != TYPE_FILENAME) return false;
  const char* value = block->GetStr(id, t);
  return value && std::strchr(value, '"');
}

}  // namespace

std::string defaultPresetsFilePath() { return configFile("\\kelo.cfg"); }

// Takes the first line of the pointer file without its line end. A missing or empty pointer file
// gives the default path.
std::string presetsFilePath() {
  FileHolder file(_fsopen(pointerFilePath().c_str(), "rb", _SH_DENYNO));
  if (!file) return defaultPresetsFilePath();
  char line[maxPath + 1];
  if (!std::fgets(line, sizeof line, file.get())) return defaultPresetsFilePath();
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) length--;
  return std::string(line, length);
}

// Null returns to the default by removing the pointer file; otherwise the path is written as its
// single line.
ErrorChain setPresetsFile(const char* presetsFile) {
  const std::string pointer = pointerFilePath();
  if (!presetsFile) {
    // Already at the default when there is no pointer file.
    if (std::remove(kwin32::mapPath(pointer.c_str()).c_str()) != 0 && errno != ENOENT)
      return ErrorChain("setPresetsFile", -1, "Could not remove file \"%s\"", pointer.c_str());
    return ErrorChain();
  }
  FileHolder file(_fsopen(pointer.c_str(), "wb", _SH_DENYNO));
  // The order matters: the file is closed by hand only after a good write, and after a failed one
  // the holder closes it.
  if (!file || std::fprintf(file.get(), "%s\n", presetsFile) < 0 || std::fclose(file.release()) != 0)
    return ErrorChain("setPresetsFile", -1, "Could not open file \"%s\"", pointer.c_str());
  return ErrorChain();
}

ErrorChain loadPreset(const char* presetsFile, const char* name, unsigned, KRender* renderer) {
  VisitedFiles visited;
  return loadFrom(presetsFile ? presetsFile : "", name ? name : "", renderer, visited);
}

ErrorChain deletePreset(const char* presetsFile, const char* name, char* pathBuffer, int bufferSize) {
  VisitedFiles visited;
  std::string finalPath;
  // No text to append makes this a plain deletion.
  ErrorChain result =
      deleteFrom(presetsFile ? presetsFile : "", name ? name : "", nullptr, false, finalPath, visited);
  // Copied on failure too, so the caller can name the file concerned.
  copyPath(finalPath, pathBuffer, bufferSize);
  return result;
}

ErrorChain savePreset(const char* presetsFile, const char* name, unsigned mask, KRender* renderer) {
  if (!name) name = "";
  const TimeValue t = GetCOREInterface()->GetTime();
  ErrorChain left;
  std::string preset;
  appendFormat(preset, "preset \"%s\" {\n", name);
  // Bit k stands for block k + 1, so block 0 has no bit. A mask of 5, bits 0 and 2, saves blocks 1
  // and 3.
  for (int k = 0; k < 32; k++) {
    if (!(mask & (1u << k))) continue;
    IParamBlock2* block = renderer->GetParamBlock(k + 1);
    if (!block) continue;
    appendFormat(preset, "  rollup %i \"%s\" {\n", k + 1, blockDisplayName(block));
    for (int i = 0; i < block->NumParams(); i++) {
      const ParamID id = block->IndextoID(i);
      const ParamDef* def = block->GetParamDef(id);
      if (!def || !def->int_name || !def->int_name[0]) continue;
      if (unreadableString(block, id, t)) {
        // The parameter is noted and skipped, and the rest of the preset is still saved.
        left.add("savePreset", -1, "Parameter \"%s\" holds a double quote and was left out", def->int_name);
        continue;
      }
      appendFormat(preset, "    parameter %d \"%s\" ", id, def->int_name);
      writeValue(preset, block, id, t);
      preset += "\n";
    }
    preset += "  }\n";
  }
  preset += "}\n";
  // Every line feed as the file's text mode has always written it, values' own included.
  std::string lines;
  // A carriage return already in a value stays, so its "\r\n" is saved as "\r\r\n".
  for (char c : preset) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  VisitedFiles visited;
  std::string finalPath;
  ErrorChain saved = deleteFrom(presetsFile ? presetsFile : "", name, &lines, false, finalPath, visited);
  // A failed write outranks the notes on omitted parameters. An answer that is not empty can
  // therefore also mean a saved preset with some values left out.
  return saved.isEmpty() ? left : saved;
}

// Follows redirects in a loop and gathers names in file order; a name held twice is listed twice.
std::vector<std::string> presetNames(const char* presetsFile) {
  std::vector<std::string> names;
  VisitedFiles visited;
  std::string path = presetsFile ? presetsFile : "";
  std::string text, word, value;
  // A redirect loop or an unreadable file ends the listing with the names found so far, without an
  // error.
  while (visited.enter(path) && readFile(path, text)) {
    PresetTokenizer tokens(text);
    bool redirected = false;
    while (!redirected && tokens.readIdentifier(word)) {
      if (word == "file") {
        if (!tokens.readString(value)) break;
        // The inner loop ends after this, so the rest of the present file is not read, just as in
        // loadFrom.
        path = value;
        redirected = true;
      } else if (word == "preset") {
        if (!tokens.readString(value) || !tokens.expect('{')) break;
        names.push_back(value);
        tokens.skipBlock();
      }
    }
    if (!redirected) break;
  }
  return names;
}

// The numbers are block indices, the ones that stand after "rollup" in the file; in savePreset's
// mask number 3 is bit 2.
std::vector<std::pair<int, std::string>> presetRollups(KRender* renderer) {
  std::vector<std::pair<int, std::string>> rollups;
  for (int number = 0; number < renderer->NumParamBlocks(); number++) {
    IParamBlock2* block = renderer->GetParamBlock(number);
    if (!block) continue;
    const std::string name = blockDisplayName(block);
    // The "about" block is left out by its displayed name, without regard to case.
    if (strcasecmp(name.c_str(), "about") != 0) rollups.emplace_back(number, name);
  }
  return rollups;
}
