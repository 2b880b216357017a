// Opening the libraries used on demand (see shared_library.h).
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace zol::platform {

// Bound at once and kept local: a missing function shows now, not at some later
// call, and the library's names never stand in for anyone else's.
void* open_library(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* Binder::lookup(const char* name) { return dlsym(handle_, name); }

}  // namespace zol::platform
