// The libraries that few scripts need (libcurl for HTTP, libcrypto for the
// digests, the PNG, JPEG, TIFF and GIF libraries for images) are opened with
// dlopen the first time they are used, never linked: a start-up then maps and
// relocates none of them (with their own dependencies, most of the shared objects
// the program would otherwise load).
//
// Each user keeps a table of the functions it calls, one pointer per function
// whose type comes from the library's own header, so that every call is checked
// as a direct call would be:
//
//   #define PNG_FUNCTIONS(F) F(png_image_free) F(png_image_finish_read)
//   struct Png { PNG_FUNCTIONS(ZOL_LIBRARY_FUNCTION) };
//   const Png* png() {
//     return platform::load_library<Png>(ZOL_SONAME_PNG, [](platform::Binder& bind, Png& t) {
//       PNG_FUNCTIONS(ZOL_BIND_FUNCTION)
//     });
//   }
//
// The library's file name is its SONAME, which the build reads from the library
// it compiled against (ZOL_SONAME_*), so headers and library always agree.
#pragma once
#include <cstddef>

namespace zol::platform {

// Looks up the functions of one opened library.
class Binder {
 public:
  Binder(void* handle, const char* soname) : handle_(handle), soname_(soname) {}
  template <class Fn>
  void operator()(const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(lookup(name));
    if (!slot) complete_ = false;
  }
  bool complete() const { return complete_; }

 private:
  void* lookup(const char* name);
  void* handle_;
  const char* soname_;
  bool complete_ = true;
};

// dlopen of the file, or null when it cannot be opened.
void* open_library(const char* soname);
// Why the library `soname` could not be used: the loader's message (a file not
// found, a wrong architecture) or the function it lacks; "" while it has not
// failed. The error that names the missing library gives it as its reason.
const char* library_failure(const char* soname);

// The table of the library `soname`, opened and bound by the first call (later
// calls answer the same table at once); null when the library cannot be opened
// or lacks a function the table names. `started`, when given, runs once on the
// bound table before anyone uses it (a library's own global set-up).
template <class Table>
const Table* load_library(const char* soname, void (*bind_all)(Binder&, Table&),
                          void (*started)(const Table&) = nullptr) {
  static const Table* const loaded = [&]() -> const Table* {
    void* handle = open_library(soname);
    if (!handle) return nullptr;
    static Table table{};
    Binder binder(handle, soname);
    bind_all(binder, table);
    if (!binder.complete()) return nullptr;
    if (started) started(table);
    return &table;
  }();
  return loaded;
}

}  // namespace zol::platform

// A table member: a pointer typed as the library's header declares the function.
#define ZOL_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;
// Binds a member by its name, inside a load_library binder (its `bind`, `t`).
#define ZOL_BIND_FUNCTION(name) bind(#name, t.name);
