// Value operations of the registry mirror: lock, query, set, enumerate,
// delete.
#include <cctype>
#include <cstring>
#include <system_error>

#include <sys/stat.h>

#include "mirror/mirror_path.h"
#include "mirror/registry_mirror.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"

namespace orvel::mirror {
namespace fs = std::filesystem;

namespace {

const char* ExtensionFor(DWORD type) {
  switch (type) {
    case kMirrorTypeNone:
      return nullptr;
    case kMirrorTypeBinary:
      return ".0";
    case kMirrorTypeDword:
      return ".1";
    default:
      return ".2";
  }
}

// The folder and file name of one kind of a value. False when the key
// folder is missing or a name is refused.
bool LocateValueFile(std::string_view spool, std::string_view key, std::string_view value,
                     const char* extension, fs::path& folder, std::string& file_name) {
  if (!detail::IsValueNameAcceptable(value)) return false;
  std::string text(key);
  text += value;
  text += extension;
  detail::KeyText parts;
  if (!detail::SplitKeyText(text, parts)) return false;
  if (!platform::IsSafeName(parts.last)) return false;
  if (!detail::FindKeyFolder(spool, parts.folders, folder)) return false;
  file_name = std::move(parts.last);
  return true;
}

// Parses the number the way "%lu" scans it: blanks, an optional sign, then
// decimal digits (a minus wraps around, a number too large saturates).
bool ScanUnsigned(std::string_view text, DWORD& out) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  std::uint64_t number = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    number = number * 10 + static_cast<unsigned>(text[i] - '0');
    if (number > 0xFFFFFFFFull) number = 0x100000000ull;  // keeps saturating
  }
  DWORD value = number > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(number);
  if (negative) value = static_cast<DWORD>(0u - value);
  out = value;
  return true;
}

}  // namespace

int MirrorOpenValue(std::string_view spool, std::string_view key, std::string_view value, MirrorLock& lock) {
  lock.Release();
  if (!detail::IsValueNameAcceptable(value)) return -1;
  detail::KeyText parts;
  if (!detail::SplitKeyText(ApplyReservedWordsRule(key), parts)) return -1;
  fs::path folder;
  if (!detail::FindKeyFolder(spool, parts.folders, folder)) return -1;
  if (!parts.last.empty()) {
    // A key path without its trailing "\": "<key>*" must list something.
    if (platform::ListMatching(folder, parts.last + "*").empty()) return -1;
  }
  const std::string lock_name = detail::LockFileName(parts.last + std::string(value));
  if (!platform::IsSafeName(lock_name)) return -1;

  platform::LockWait wait;
  wait.stop = detail::StopFlag();
  const platform::LockResult result = platform::LockFileWait(folder / lock_name, lock, wait);
  return result == platform::LockResult::kAcquired ? 0 : -1;
}

int MirrorQueryValue(std::string_view spool, std::string_view key, std::string_view value, DWORD type,
                     std::string& data, std::size_t max_size) {
  const char* extension = ExtensionFor(type);
  if (extension == nullptr) return -1;
  fs::path folder;
  std::string file_name;
  std::string content;
  bool found = LocateValueFile(spool, key, value, extension, folder, file_name);
  if (found) {
    auto real = platform::FindEntryNoCase(folder, file_name, platform::EntryKind::kFiles);
    found = real && platform::ReadFile(folder / *real, content);
  }
  if (!found) {
    data.clear();
    return -1;
  }

  if (type == kMirrorTypeBinary) {
    if (content.size() > max_size) content.resize(max_size);
    data = std::move(content);
  } else if (type == kMirrorTypeDword) {
    data.resize(sizeof(DWORD), '\0');
    DWORD number = 0;
    if (ScanUnsigned(content, number)) std::memcpy(data.data(), &number, sizeof number);
  } else {
    // One line, its line end kept as the text-mode read gives it (LF).
    std::string line;
    const std::size_t lf = content.find('\n');
    if (lf == std::string::npos) {
      line = std::move(content);
    } else {
      line = content.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line += '\n';
    }
    const std::size_t room = max_size == 0 ? 0 : max_size - 1;
    if (line.size() > room) line.resize(room);
    data = std::move(line);
  }
  return 0;
}

int MirrorQueryDword(std::string_view spool, std::string_view key, std::string_view value, DWORD& out) {
  std::string data(reinterpret_cast<const char*>(&out), sizeof out);
  const int result = MirrorQueryValue(spool, key, value, kMirrorTypeDword, data);
  if (result == 0) std::memcpy(&out, data.data(), sizeof out);
  return result;
}

int MirrorSetValue(std::string_view spool, std::string_view key, std::string_view value, DWORD type,
                   std::string_view data) {
  const char* extension = ExtensionFor(type);
  if (extension == nullptr) return -1;
  std::string content;
  if (type == kMirrorTypeBinary) {
    content = std::string(data);
  } else if (type == kMirrorTypeDword) {
    if (data.size() < sizeof(DWORD)) return -1;
    DWORD number = 0;
    std::memcpy(&number, data.data(), sizeof number);
    content = std::to_string(number);
  } else {
    content = std::string(data.substr(0, data.find('\0')));
  }
  fs::path folder;
  std::string file_name;
  if (!LocateValueFile(spool, key, value, extension, folder, file_name)) return -1;
  const fs::path target = platform::PathNoCase(folder, file_name);
  platform::AtomicFile file;
  if (!file.Open(target)) return -1;
  // A value file an administrator has narrowed (one holding a password, say)
  // keeps its mode when it is rewritten.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) ::fchmod(file.fd(), st.st_mode & 07777);
  return file.Write(content) && file.Commit() ? 0 : -1;
}

int MirrorSetDword(std::string_view spool, std::string_view key, std::string_view value, DWORD number) {
  return MirrorSetValue(spool, key, value, kMirrorTypeDword,
                        std::string_view(reinterpret_cast<const char*>(&number), sizeof number));
}

int MirrorEnumValue(std::string_view spool, std::string_view key, DWORD index, std::string& name, DWORD type,
                    std::string* data, std::size_t max_size) {
  name.clear();
  const char* extension = ExtensionFor(type);
  if (extension == nullptr) return -1;
  detail::KeyText parts;
  if (!detail::SplitKeyText(key, parts)) return -1;
  fs::path folder;
  if (!detail::FindKeyFolder(spool, parts.folders, folder)) return -1;
  bool ok = false;
  std::vector<std::string> files =
      platform::ListMatching(folder, parts.last + "*" + extension, platform::EntryKind::kFiles, &ok);
  if (!ok) return -1;
  std::erase_if(files, [](const std::string& file) { return platform::NameEqualNoCase(file, ".lck"); });
  if (index >= files.size()) return kMirrorNoMoreItems;

  name = files[index].substr(0, files[index].size() - 2);
  // The unnamed value's lock is the key's own lock, which an enumerating
  // caller already holds: taking it again would wait for ever. Writes are
  // published whole, so this one read needs no lock.
  MirrorLock lock;
  if (!(name.empty() && parts.last.empty()) && MirrorOpenValue(spool, key, name, lock) != 0) {
    return -1;
  }
  std::string scratch;
  std::string& target = data != nullptr ? *data : scratch;
  return MirrorQueryValue(spool, key, name, type, target, max_size);
}

int MirrorDeleteValue(std::string_view spool, std::string_view key, std::string_view value) {
  for (const char* extension : {".0", ".1", ".2"}) {
    fs::path folder;
    std::string file_name;
    if (!LocateValueFile(spool, key, value, extension, folder, file_name)) return 0;
    // Every spelling of the name goes, not only the first one found.
    while (auto real = platform::FindEntryNoCase(folder, file_name, platform::EntryKind::kFiles)) {
      std::error_code ec;
      if (!fs::remove(folder / *real, ec)) break;
    }
  }
  return 0;
}

}  // namespace orvel::mirror
