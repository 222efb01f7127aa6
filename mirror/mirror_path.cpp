/*
 * Turns key texts separated by "\" into folders below the spool's "reg" folder. SplitKeyText
 * checks and cuts the text, and FindKeyFolder then follows the parts on disk without checking them
 * again, so callers split first. The process-wide stop flag for lock waits is also kept here.
 */
#include "mirror/mirror_path.h"

#include <system_error>

#include "mirror/registry_mirror.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"

namespace orvel::mirror {

namespace {
std::atomic<const std::atomic<bool>*> g_stop_flag{nullptr};
}  // namespace

// Only the pointer is stored, so the flag must outlive every use of it.
void SetMirrorStopFlag(const std::atomic<bool>* stop_flag) { g_stop_flag.store(stop_flag); }

namespace detail {
namespace fs = std::filesystem;

namespace {

bool HasControlOrSlash(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '/') return true;
  }
  return false;
}

}  // namespace

// "A\B\v.1" gives the folders A and B and the last part "v.1"; "A\\B" is refused for its empty
// component. After a refusal, out may hold the parts read so far.
bool SplitKeyText(std::string_view text, KeyText& out) {
  out.folders.clear();
  out.last.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = text.find('\\', start);
    if (sep == std::string_view::npos) break;
    std::string_view component = text.substr(start, sep - start);
    if (!platform::IsSafeName(component)) return false;
    out.folders.emplace_back(component);
    start = sep + 1;
  }
  out.last = std::string(text.substr(start));
  return !HasControlOrSlash(out.last);
}

bool IsValueNameAcceptable(std::string_view value) {
  return value.find('\\') == std::string_view::npos && !HasControlOrSlash(value);
}

fs::path MirrorRoot(std::string_view spool) { return platform::PathNoCase(fs::path(spool), "reg"); }

bool FindKeyFolder(std::string_view spool, const std::vector<std::string>& folders, fs::path& out) {
  fs::path path = MirrorRoot(spool);
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return false;
  for (const std::string& component : folders) {
    auto real = platform::FindEntryNoCase(path, component, platform::EntryKind::kFolders);
    if (!real) return false;
    path /= *real;
  }
  // Reached only when every component was found, so a failed search leaves out unchanged.
  out = std::move(path);
  return true;
}

const std::atomic<bool>* StopFlag() { return g_stop_flag.load(); }

// Lower case makes "Value" and "VALUE" share "value.lck". Only A to Z are changed, whatever the
// locale.
std::string LockFileName(std::string_view last) {
  std::string name(last);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name + ".lck";
}

}  // namespace detail
}  // namespace orvel::mirror
