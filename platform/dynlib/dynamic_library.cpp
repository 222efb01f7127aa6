/*
 * Keeps one dlopen handle per object, with null meaning that nothing is loaded. Load and move
 * assignment both go through Close before taking a new handle, and the destructor ends there too,
 * so a handle is never dropped while still open. Failed loads and lookups leave their reason in
 * error_.
 */
#include "platform/dynlib/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace orvel::platform {

DynamicLibrary::~DynamicLibrary() { Close(); }

// The source is left with a null handle, so its destructor does not close the library that this
// object now owns.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool DynamicLibrary::Load(const std::filesystem::path& path) {
  Close();
  error_.clear();
  path_ = path.string();
  if (path_.empty()) {
    error_ = "no library given";
    return false;
  }
  dlerror();
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = why != nullptr ? why : path_ + ": cannot be loaded";
    return false;
  }
  return true;
}

void* DynamicLibrary::FindSymbol(const char* name) {
  if (handle_ == nullptr) {
    error_ = "no library loaded";
    return nullptr;
  }
  // Discards any older error, so that a message read after dlsym belongs to this lookup.
  dlerror();
  void* address = dlsym(handle_, name);
  const char* why = dlerror();
  if (why != nullptr || address == nullptr) {
    error_ = path_ + ": no exported symbol \"" + name + "\"";
    if (why != nullptr) error_ += std::string(" (") + why + ")";
    return nullptr;
  }
  return address;
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace orvel::platform
