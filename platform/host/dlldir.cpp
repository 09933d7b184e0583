/*
 * Loads plug-in modules and keeps a record of each, with its handle and class descriptors. A file
 * passes through a check of its ELF headers, dlopen, the DllMain attach, the lookup of the Lib
 * entry points and the API number check; only then are its classes added to the directory. A
 * failure at any stage is logged and undoes the stages already passed. Unloading runs the other
 * way: classes leave the directory first, then the module is detached and closed.
 */
#include "host/dlldir.h"

#include "host/classdesc.h"
#include "host/coreinterface.h"
#include "host/logsys.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

typedef BOOL (*DllMainProc)(HINSTANCE, DWORD, LPVOID);
typedef const char *(*LibDescriptionProc)();
typedef int (*LibNumberClassesProc)();
typedef ClassDesc2 *(*LibClassDescProc)(int);
typedef ULONG (*LibVersionProc)();

void logFailure(const char *path, const char *reason) {
  GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, FALSE, "Plug-in loading",
                                      "Plug-in \"%s\" not loaded: %s\n", path, reason);
}

#if defined(__x86_64__)
// Compared with e_machine of each file; a build for any other processor stops at the #error below.
constexpr Elf64_Half hostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half hostMachine = EM_AARCH64;
#else
#error "the machine of the plug-ins is not known for this processor"
#endif

// Reads size bytes at offset; false when the file ends before.
bool readAt(int fd, off_t offset, void *data, size_t size) {
  auto *bytes = static_cast<char *>(data);
  // pread may deliver fewer bytes than asked, so the loop continues behind what has arrived; zero
  // bytes means the end of the file.
  while (size > 0) {
    ssize_t n = pread(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Why the file at path is no complete shared library for this machine, or null when it is one.
// The loader maps a library's segments as the file says: a segment past the end of a truncated
// file faults on first touch, so what the loader will map is checked against the file's size
// before it ever sees the file.
const char *elfProblem(const char *path) {
  // O_NONBLOCK keeps the open from waiting when the path names a FIFO; the S_ISREG test below then
  // turns it away.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return "the file cannot be read";
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return "not a regular file";
  const auto size = static_cast<unsigned long long>(st.st_size);
  Elf64_Ehdr header;
  if (size == 0)
    return "the file is empty";
  // The identification bytes are read alone first, because they tell the word size and byte order
  // on which the layout of the remaining header depends.
  if (!readAt(fd, 0, header.e_ident, EI_NIDENT) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "not a shared library (no ELF header)";
  if (header.e_ident[EI_CLASS] != ELFCLASS64)
    return "a library of another word size (not 64-bit)";
  if (header.e_ident[EI_DATA] != ELFDATA2LSB)
    return "a library of another byte order";
  if (!readAt(fd, 0, &header, sizeof header))
    return "the file is truncated (incomplete ELF header)";
  if (header.e_type != ET_DYN)
    return "not a shared library (another kind of ELF file)";
  if (header.e_machine != hostMachine)
    return "a library for another machine";
  // The table is read below as an array of Elf64_Phdr, so the entry size in the file has to be
  // exactly that.
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
    return "not a shared library (no program headers)";
  // Testing the offset first keeps the subtraction from wrapping. With a size of 1000 and an
  // offset of 64, 936 bytes remain: 16 headers of 56 bytes (896) fit, 17 (952) do not.
  if (header.e_phoff > size || header.e_phnum * sizeof(Elf64_Phdr) > size - header.e_phoff)
    return "the file is truncated (program headers missing)";
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!readAt(fd, static_cast<off_t>(header.e_phoff), segments.data(), segments.size() * sizeof(Elf64_Phdr)))
    return "the file is truncated (program headers missing)";
  // p_filesz is compared, not p_memsz: a segment may be larger in memory, and that excess is
  // zero-filled rather than read from the file.
  for (const Elf64_Phdr &segment : segments)
    if ((segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC) &&
        (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
      return "the file is truncated (a segment ends past the end of the file)";
  // Section headers are not needed for mapping, but linkers usually put them at the end of the
  // file, so a missing table reveals a cut-off tail. A library without any (e_shnum 0) passes.
  if (header.e_shnum != 0 &&
      (header.e_shoff > size || static_cast<unsigned long long>(header.e_shnum) * header.e_shentsize > size - header.e_shoff))
    return "the file is truncated (section headers missing)";
  return nullptr;
}

// Null when the module does not export the name; callers test for that before calling.
template <class Proc> Proc entryPoint(void *handle, const char *name) {
  return reinterpret_cast<Proc>(dlsym(handle, name));
}

// Detaches an attached module and unloads it.
void unload(void *handle) {
  // The detach has to run before dlclose, while the module's code is still mapped. DllMain is
  // optional.
  if (auto dllMain = entryPoint<DllMainProc>(handle, "DllMain"))
    dllMain(static_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
  dlclose(handle);
}

} // namespace

int DllDir::LoadDllsFromDir(const char *folder) {
  std::error_code error;
  if (folder == nullptr || !std::filesystem::is_directory(folder, error))
    return -1;
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && entry.path().extension() == ".so")
      files.push_back(entry.path());
  if (error)
    return -1;
  // Directory iteration has no defined order; sorting makes the load order, and with it the unload
  // order, repeatable.
  std::sort(files.begin(), files.end());
  int loaded = 0;
  for (const auto &file : files)
    if (LoadDll(file.c_str()))
      ++loaded;
  return loaded;
}

bool DllDir::LoadDll(const char *path) {
  if (const char *problem = elfProblem(path)) {
    logFailure(path, problem);
    return false;
  }
  // RTLD_NOW makes an unresolved symbol fail here instead of at some later call; RTLD_LOCAL keeps
  // the equally named entry points of different modules apart.
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    logFailure(path, dlerror());
    return false;
  }
  // A module loaded before is attached already: only the extra dlopen count is dropped.
  if (std::any_of(dlls_.begin(), dlls_.end(),
                  [&](const DllDesc &d) { return d.handle_ == handle; })) {
    logFailure(path, "the module is loaded already");
    dlclose(handle);
    return false;
  }
  // Like the platform's loader, the attach comes first; a refused attach is followed by a
  // detach.
  auto dllMain = entryPoint<DllMainProc>(handle, "DllMain");
  // A module without DllMain counts as attached.
  if (dllMain && !dllMain(static_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
    dllMain(static_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
    logFailure(path, "DllMain refused the attach");
    dlclose(handle);
    return false;
  }
  auto description = entryPoint<LibDescriptionProc>(handle, "LibDescription");
  auto numberClasses = entryPoint<LibNumberClassesProc>(handle, "LibNumberClasses");
  auto classDesc = entryPoint<LibClassDescProc>(handle, "LibClassDesc");
  auto version = entryPoint<LibVersionProc>(handle, "LibVersion");
  if (!description || !numberClasses || !classDesc || !version) {
    logFailure(path, "a Lib entry point is missing");
    unload(handle);
    return false;
  }
  ULONG versionWord = version();
  // Bits 8 to 15 hold the API number: 0x1503 gives 0x15, which is 21 and matches, while 0x1403
  // gives 20 and is refused.
  if (((versionWord >> 8) & 0xFF) != HOST_PLUGIN_API) {
    logFailure(path, "the plug-in was built for another host version");
    unload(handle);
    return false;
  }

  DllDesc dll;
  dll.path_ = path;
  dll.handle_ = static_cast<HMODULE>(handle);
  const char *text = description();
  // A std::string must not be built from a null pointer, so a null description becomes an empty
  // one.
  dll.description_ = text != nullptr ? text : "";
  dll.version_ = versionWord;
  int count = numberClasses();
  for (int i = 0; i < count; ++i) {
    ClassDesc2 *cd = classDesc(i);
    if (cd == nullptr)
      continue;
    dll.classes_.push_back(cd);
    // The handle goes in with the class so that UnloadAllDlls can later remove exactly this
    // module's classes.
    classDir_.AddClass(cd, dll.handle_);
  }
  dlls_.push_back(std::move(dll));
  return true;
}

void DllDir::UnloadAllDlls() {
  while (!dlls_.empty()) {
    // The handle is copied out because pop_back destroys the record that holds it, and unload
    // still needs it afterwards.
    HMODULE handle = dlls_.back().handle_;
    classDir_.RemoveModuleClasses(handle);
    dlls_.pop_back();
    unload(handle);
  }
}
