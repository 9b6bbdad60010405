// Shared libraries from the program's own folder: the folder comes from
// /proc/self/exe, and dlopen always gets an absolute path, so the loader's
// search rules (LD_LIBRARY_PATH, runpaths, the system cache) never apply.
#include "framework/platform/dynlib.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace dynlib {

namespace {

std::string readSymlink(const char* path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink(path, buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

// A name with a folder part (or "..") would let the caller reach outside the
// program's folder.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string lastLoaderError() {
  const char* text = dlerror();
  return text == nullptr ? std::string("unknown error") : std::string(text);
}

}  // namespace

std::string ProgramFolder() {
  const std::string executable = readSymlink("/proc/self/exe");
  const std::size_t slash = executable.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : executable.substr(0, slash);
}

Library Library::LoadFromProgramFolder(std::string_view fileName) {
  Library library;
  const std::string name(fileName);
  if (!isPlainFileName(fileName)) {
    library.error_ = "\"" + name + "\" is not a plain library file name";
    return library;
  }
  const std::string folder = ProgramFolder();
  if (folder.empty()) {
    library.error_ = name + " cannot be loaded: the program's folder is unknown";
    return library;
  }
  library.path_ = (folder == "/" ? folder : folder + "/") + name;
  if (!isRegularFile(library.path_)) {
    library.error_ = name + " was not found in " + folder;
    return library;
  }
  void* handle = dlopen(library.path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    library.error_ = name + " could not be loaded from " + folder + ": " + lastLoaderError();
    return library;
  }
  library.handle_ = std::shared_ptr<void>(handle, [](void* h) { dlclose(h); });
  return library;
}

void* Library::FindSymbol(std::string_view name) {
  if (!IsLoaded()) return nullptr;
  const std::string symbol(name);
  dlerror();
  void* address = dlsym(handle_.get(), symbol.c_str());
  if (address == nullptr) {
    error_ = symbol + " is missing from " + path_;
    return nullptr;
  }
  error_.clear();
  return address;
}

}  // namespace dynlib
