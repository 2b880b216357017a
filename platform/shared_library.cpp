// Opening the libraries used on demand (see shared_library.h).
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <map>
#include <string>

namespace zol::platform {
namespace {

// Why each library that failed could not be used, by its file name. Libraries
// are opened on the runtime's thread, once each.
std::map<std::string, std::string>& failures() {
  static std::map<std::string, std::string> reasons;
  return reasons;
}

}  // namespace

// Bound at once and kept local: a missing function shows now, not at some later
// call, and the library's names never stand in for anyone else's.
void* open_library(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    failures()[soname] = why ? why : "cannot be loaded";
  }
  return handle;
}

void* Binder::lookup(const char* name) {
  void* found = dlsym(handle_, name);
  if (!found) failures()[soname_] = std::string("no function ") + name;
  return found;
}

const char* library_failure(const char* soname) {
  auto found = failures().find(soname);
  return found == failures().end() ? "" : found->second.c_str();
}

}  // namespace zol::platform
