// A fresh installation root for one test: a new folder under /tmp (short, so
// socket paths fit) exported as ORVEL_ROOT, removed again afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvel::test {

class ScratchRoot {
 public:
  ScratchRoot() {
    std::string templ = "/tmp/orv-XXXXXX";
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
    ::setenv("ORVEL_ROOT", path_.c_str(), 1);
  }
  ~ScratchRoot() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvel::test
