// A shared library loaded at run time (plug-ins that export "MessageProc"
// with C linkage). The library stays loaded while its object lives.
#pragma once

#include <filesystem>
#include <string>

namespace orvel::platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

  // Loads the library at path (a previously loaded one is released first).
  // Callers pass a path with a folder: a bare name would be looked up in
  // the system's library folders. All symbols are bound at once, so a
  // library with unresolved references fails here rather than at a call.
  // false on failure; error() says why.
  bool Load(const std::filesystem::path& path);

  // The address of an exported C symbol, or nullptr (error() says why).
  void* FindSymbol(const char* name);

  // The symbol as a function pointer of type F, or nullptr.
  template <typename F>
  F FindFunction(const char* name) {
    return reinterpret_cast<F>(FindSymbol(name));
  }

  // Releases the library. Pointers found in it are invalid afterwards.
  void Close();

  [[nodiscard]] bool loaded() const { return handle_ != nullptr; }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

}  // namespace orvel::platform
