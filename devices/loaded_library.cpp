/*
 * Opens the library once, at construction; symbol lookups then share its handle, or give null when
 * the load failed.
 */
#include "devices/loaded_library.h"

#include <dlfcn.h>

namespace tunelo::devices {

LoadedLibrary::LoadedLibrary(const char* file)
    : file_(file), handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) problem_ = "cannot load " + file_;
}

void* LoadedLibrary::Symbol(const char* name) {
  if (!handle_) return nullptr;
  void* symbol = ::dlsym(handle_, name);
  // Keeps the first missing name only; later misses still return null.
  if (!symbol && problem_.empty()) problem_ = file_ + " lacks " + name;
  return symbol;
}

}  // namespace tunelo::devices
