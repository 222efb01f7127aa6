#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/folder_name_cache.h"
#include "platform/files/kept_values.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/registry/value_file.h"
#include "platform/root/root.h"
#include "platform/text/ascii_case.h"

namespace orvel::platform {
namespace fs = std::filesystem;
namespace rf = registry_file;

struct RegKeyAccess {
  static RegKey Make(std::string path, fs::path folder) {
    RegKey key;
    key.path_ = std::move(path);
    key.folder_ = std::move(folder);
    return key;
  }
};

namespace {

constexpr std::string_view kClassesRootPath = "SOFTWARE\\Classes";

// Serialises changes of the tree between threads and processes: an OFD lock
// on the store's own lock file, waited for (changes are short).
class StoreLock {
 public:
  StoreLock() {
    std::error_code ec;
    fs::create_directories(RegistryPath(), ec);
    const fs::path lock = RegistryPath() / rf::kLockName;
    fd_.Reset(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd_.valid()) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int rc;
    do {
      rc = ::fcntl(fd_.get(), F_OFD_SETLKW, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) fd_.Close();
  }
  [[nodiscard]] bool held() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

bool IsFolder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Splits "a\b\c" (one trailing "\" allowed) into checked components.
bool SplitKeyPath(std::string_view sub_key, std::vector<std::string>& parts) {
  parts.clear();
  if (sub_key.ends_with('\\')) sub_key.remove_suffix(1);
  if (sub_key.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bs = sub_key.find('\\', start);
    const std::string_view part =
        sub_key.substr(start, bs == std::string_view::npos ? std::string_view::npos : bs - start);
    if (part.empty() || !rf::IsValidName(part) || !rf::KeyNameFits(part)) return false;
    parts.emplace_back(part);
    if (bs == std::string_view::npos) return true;
    start = bs + 1;
  }
}

bool CheckValueName(std::string_view name) { return rf::IsValidName(name) && rf::ValueNameFits(name); }

// The folder of sub-key `name` of `folder`, found without regard to case.
std::optional<std::string> FindKeyFolder(const fs::path& folder, std::string_view name) {
  const std::string exact = rf::KeyFolderName(name);
  if (IsFolder(folder / exact)) return exact;
  // The store writes every name in one escaped form, so the entries that
  // may hold the key are those equal to that form without regard to case:
  // the process's kept folder names give them without a listing.
  std::optional<std::string> found;
  std::string found_name;
  for (std::string& entry : FolderNamesNoCase(folder, exact)) {
    const auto key_name = rf::KeyNameOf(entry);
    if (!key_name || !NameEqualNoCase(*key_name, name) || !IsFolder(folder / entry)) continue;
    if (!found || NameLessNoCase(*key_name, found_name)) {
      found = std::move(entry);
      found_name = *key_name;
    }
  }
  return found;
}

// The file of value `name` in `folder`, found without regard to case.
std::optional<std::string> FindValueFile(const fs::path& folder, std::string_view name) {
  const std::string exact = rf::ValueFileName(name);
  if (IsFile(folder / exact)) return exact;
  std::optional<std::string> found;
  std::string found_name;
  for (std::string& entry : FolderNamesNoCase(folder, exact)) {
    const auto value_name = rf::ValueNameOf(entry);
    if (!value_name || !NameEqualNoCase(*value_name, name) || !IsFile(folder / entry)) continue;
    if (!found || NameLessNoCase(*value_name, found_name)) {
      found = std::move(entry);
      found_name = *value_name;
    }
  }
  return found;
}

RegKey RootKey(RegRoot root) {
  (void)root;
  return RegKeyAccess::Make("", RegistryPath());
}

std::string JoinKeyPath(std::string_view base, std::string_view sub) {
  if (base.empty()) return std::string(sub);
  if (sub.empty()) return std::string(base);
  return std::string(base) + "\\" + std::string(sub);
}

std::string RootSubKey(RegRoot root, std::string_view sub_key) {
  if (root == RegRoot::kClassesRoot) return JoinKeyPath(kClassesRootPath, sub_key);
  return std::string(sub_key);
}

// Walks `sub_key` below `base`; with `create`, missing folders are made.
// `reached` (when given) gets the deepest folder that exists on the way.
LONG Walk(const RegKey& base, std::string_view sub_key, bool create, RegKey& out, bool* created,
          fs::path* reached = nullptr) {
  if (created != nullptr) *created = false;
  std::vector<std::string> parts;
  if (!SplitKeyPath(sub_key, parts)) return ERROR_INVALID_PARAMETER;
  fs::path folder = base.folder();
  std::string path = base.path();
  if (!IsFolder(folder)) {
    // The store's top folder always exists for callers; other keys may have
    // been deleted after they were opened.
    if (!path.empty()) return ERROR_FILE_NOT_FOUND;
    if (create) {
      std::error_code ec;
      fs::create_directories(folder, ec);
    }
  }
  if (reached != nullptr) *reached = folder;
  for (const auto& part : parts) {
    auto real = FindKeyFolder(folder, part);
    std::string name_on_disk;
    std::string key_name;
    if (real) {
      name_on_disk = *real;
      key_name = *rf::KeyNameOf(*real);
    } else {
      if (!create) return ERROR_FILE_NOT_FOUND;
      name_on_disk = rf::KeyFolderName(part);
      key_name = part;
      if (::mkdir((folder / name_on_disk).c_str(), 0777) != 0 && errno != EEXIST) {
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
      }
      if (&part == &parts.back() && created != nullptr) *created = true;
    }
    folder /= name_on_disk;
    path = JoinKeyPath(path, key_name);
    if (reached != nullptr) *reached = folder;
  }
  out = RegKeyAccess::Make(std::move(path), std::move(folder));
  return ERROR_SUCCESS;
}

// Reads kept per process while the store's folders and files keep their
// stamps (KeptValues), so that a service looking up the same keys and
// values for every message reads them once: a key's walk is checked by one
// stat of its folder (of the deepest folder on the way when it is missing),
// a value by one stat of its file (of the key's folder when it is missing),
// a listing by one stat of the key's folder. Every write replaces a file by
// a rename or creates or removes an entry, so each changes a stamp checked
// here, whoever made it.
struct KeptWalk {
  LONG rc = ERROR_FILE_NOT_FOUND;
  RegKey key;
};
struct KeptValue {
  LONG rc = ERROR_FILE_NOT_FOUND;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

KeptValues<KeptWalk>& KeptWalks() {
  static auto* kept = new KeptValues<KeptWalk>(4096);  // never destroyed: reads may run at exit
  return *kept;
}
KeptValues<KeptValue>& KeptValueReads() {
  static auto* kept = new KeptValues<KeptValue>(8192);
  return *kept;
}
KeptValues<std::vector<std::string>>& KeptListings() {
  static auto* kept = new KeptValues<std::vector<std::string>>(4096);
  return *kept;
}

std::string KeptName(const fs::path& folder, std::string_view what, std::string_view name) {
  std::string key = folder.native();
  key += '\0';
  key += what;
  key += '\0';
  key += UpperCopy(name);
  return key;
}

// Walk without `create`, kept.
LONG OpenWalk(const RegKey& base, std::string_view sub_key, RegKey& out) {
  const std::string name = KeptName(base.folder(), "key", sub_key);
  if (auto kept = KeptWalks().Find(name)) {
    if (kept->rc == ERROR_SUCCESS) out = kept->key;
    return kept->rc;
  }
  // The stamp of the deepest folder of an earlier walk is taken before
  // this walk reads it; a walk that went further or less far than that
  // one is simply not kept this time.
  KeptWalk walk;
  fs::path reached;
  walk.rc = Walk(base, sub_key, false, walk.key, nullptr, &reached);
  if (walk.rc != ERROR_SUCCESS && walk.rc != ERROR_FILE_NOT_FOUND) return walk.rc;
  StampChecks checks;
  checks.Add(reached);
  RegKey again;
  fs::path reached_again;
  const LONG rc_again = Walk(base, sub_key, false, again, nullptr, &reached_again);
  if (rc_again != walk.rc || reached_again != reached) {
    if (rc_again == ERROR_SUCCESS) out = again;
    return rc_again;
  }
  const auto kept = KeptWalks().Keep(name, std::move(checks), std::move(walk));
  if (kept->rc == ERROR_SUCCESS) out = kept->key;
  return kept->rc;
}

LONG Create(const RegKey& base, std::string_view sub_key, RegKey& out, bool* created) {
  // An existing key opens without the store lock, so readers without write
  // rights can "create" keys that exist.
  if (created != nullptr) *created = false;
  const LONG rc = OpenWalk(base, sub_key, out);
  if (rc != ERROR_FILE_NOT_FOUND) return rc;
  StoreLock lock;
  if (!lock.held()) return ERROR_ACCESS_DENIED;
  return Walk(base, sub_key, true, out, created);
}

LONG ReadValueNow(const RegKey& key, std::string_view name, DWORD& type, std::vector<std::uint8_t>& data,
                  StampChecks& checks) {
  // The mark of the value's file vouches for its name (or its absence) and
  // its bytes; without one, the folder's stamp for the name and the file's
  // for the bytes. Both are taken before they are read.
  const bool marked = checks.AddEntry(key.folder(), rf::ValueFileName(name));
  if (!marked) checks.Add(key.folder());
  const auto file = FindValueFile(key.folder(), name);
  if (!file) return ERROR_FILE_NOT_FOUND;
  if (!marked) checks.Add(key.folder() / *file);
  std::string content;
  if (!ReadFile(key.folder() / *file, content)) return ERROR_FILE_NOT_FOUND;
  if (!rf::ParseValue(content, type, data)) return ERROR_INVALID_DATA;
  return ERROR_SUCCESS;
}

LONG ReadValue(const RegKey& key, std::string_view name, DWORD& type, std::vector<std::uint8_t>& data) {
  if (!CheckValueName(name)) return ERROR_INVALID_PARAMETER;
  const std::string kept_name = KeptName(key.folder(), "value", name);
  auto kept = KeptValueReads().Find(kept_name);
  if (!kept) {
    KeptValue read;
    StampChecks checks;
    read.rc = ReadValueNow(key, name, read.type, read.data, checks);
    kept = KeptValueReads().Keep(kept_name, std::move(checks), std::move(read));
  }
  if (kept->rc == ERROR_SUCCESS) {
    type = kept->type;
    data = kept->data;
  }
  return kept->rc;
}

std::vector<std::string> ListNamesNow(const RegKey& key, bool keys) {
  std::vector<std::string> names;
  for (const auto& entry : ListFolder(key.folder(), keys ? EntryKind::kFolders : EntryKind::kFiles)) {
    auto name = keys ? rf::KeyNameOf(entry) : rf::ValueNameOf(entry);
    if (name) names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NameLessNoCase(a, b); });
  return names;
}

std::vector<std::string> ListNames(const RegKey& key, bool keys) {
  const std::string kept_name = KeptName(key.folder(), keys ? "keys" : "values", "");
  if (auto kept = KeptListings().Find(kept_name)) return *kept;
  StampChecks checks;
  checks.Add(key.folder());
  return *KeptListings().Keep(kept_name, std::move(checks), ListNamesNow(key, keys));
}

bool HasSubKeys(const fs::path& folder) {
  for (const auto& entry : ListFolder(folder, EntryKind::kFolders)) {
    if (rf::KeyNameOf(entry)) return true;
  }
  return false;
}

LONG DeleteKey(const RegKey& base, std::string_view sub_key, bool tree) {
  std::vector<std::string> parts;
  if (!SplitKeyPath(sub_key, parts)) return ERROR_INVALID_PARAMETER;
  if (parts.empty()) return ERROR_INVALID_PARAMETER;  // never the key itself
  StoreLock lock;
  if (!lock.held()) return ERROR_ACCESS_DENIED;
  RegKey key;
  const LONG rc = Walk(base, sub_key, false, key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  std::error_code ec;
  if (tree) {
    fs::remove_all(key.folder(), ec);
    return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  }
  if (HasSubKeys(key.folder())) return ERROR_ACCESS_DENIED;
  // Values, and temporaries a crashed writer left.
  for (fs::directory_iterator it(key.folder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) ::unlink(it->path().c_str());
  }
  if (::rmdir(key.folder().c_str()) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKey(RegRoot root, std::string_view sub_key, RegKey& out) {
  return OpenWalk(RootKey(root), RootSubKey(root, sub_key), out);
}

LONG RegOpenKey(const RegKey& parent, std::string_view sub_key, RegKey& out) {
  if (!parent.valid()) return ERROR_INVALID_PARAMETER;
  return OpenWalk(parent, sub_key, out);
}

LONG RegCreateKey(RegRoot root, std::string_view sub_key, RegKey& out, bool* created) {
  return Create(RootKey(root), RootSubKey(root, sub_key), out, created);
}

LONG RegCreateKey(const RegKey& parent, std::string_view sub_key, RegKey& out, bool* created) {
  if (!parent.valid()) return ERROR_INVALID_PARAMETER;
  return Create(parent, sub_key, out, created);
}

LONG RegQueryValue(const RegKey& key, std::string_view name, DWORD* type, void* data, DWORD* size) {
  if (!key.valid() || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  DWORD t = REG_NONE;
  std::vector<std::uint8_t> bytes;
  const LONG rc = ReadValue(key, name, t, bytes);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != nullptr) *type = t;
  if (size == nullptr) return ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(bytes.size());
  if (data != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && needed > 0) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LONG RegQueryValue(const RegKey& key, std::string_view name, DWORD& type, std::vector<std::uint8_t>& data) {
  if (!key.valid()) return ERROR_INVALID_PARAMETER;
  return ReadValue(key, name, type, data);
}

LONG RegSetValue(const RegKey& key, std::string_view name, DWORD type, const void* data, DWORD size) {
  if (!key.valid() || (data == nullptr && size != 0)) return ERROR_INVALID_PARAMETER;
  if (!CheckValueName(name)) return ERROR_INVALID_PARAMETER;
  const std::string content = rf::FormatValue(type, static_cast<const std::uint8_t*>(data), size);
  StoreLock lock;
  if (!lock.held()) return ERROR_ACCESS_DENIED;
  if (!IsFolder(key.folder())) return ERROR_FILE_NOT_FOUND;
  const auto existing = FindValueFile(key.folder(), name);
  const fs::path target = key.folder() / (existing ? *existing : rf::ValueFileName(name));
  AtomicFile file;
  if (!file.Open(target, 0666, rf::kTempPrefix)) return ERROR_ACCESS_DENIED;
  // A value file an administrator has narrowed (say, one holding a password)
  // keeps its mode when it is rewritten.
  struct stat st {};
  if (existing && ::stat(target.c_str(), &st) == 0) ::fchmod(file.fd(), st.st_mode & 07777);
  if (!file.Write(content) || !file.Commit()) return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}

LONG RegEnumKey(const RegKey& key, DWORD index, std::string& name) {
  if (!key.valid()) return ERROR_INVALID_PARAMETER;
  const auto names = ListNames(key, true);
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  name = names[index];
  return ERROR_SUCCESS;
}

LONG RegEnumValue(const RegKey& key, DWORD index, std::string& name, DWORD* type,
                  std::vector<std::uint8_t>* data) {
  if (!key.valid()) return ERROR_INVALID_PARAMETER;
  const auto names = ListNames(key, false);
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  name = names[index];
  if (type == nullptr && data == nullptr) return ERROR_SUCCESS;
  DWORD t = REG_NONE;
  std::vector<std::uint8_t> bytes;
  const LONG rc = ReadValue(key, name, t, bytes);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != nullptr) *type = t;
  if (data != nullptr) *data = std::move(bytes);
  return ERROR_SUCCESS;
}

std::vector<std::string> RegListKeys(const RegKey& key) { return ListNames(key, true); }
std::vector<std::string> RegListValues(const RegKey& key) { return ListNames(key, false); }

LONG RegDeleteValue(const RegKey& key, std::string_view name) {
  if (!key.valid()) return ERROR_INVALID_PARAMETER;
  if (!CheckValueName(name)) return ERROR_INVALID_PARAMETER;
  StoreLock lock;
  if (!lock.held()) return ERROR_ACCESS_DENIED;
  const auto file = FindValueFile(key.folder(), name);
  if (!file) return ERROR_FILE_NOT_FOUND;
  if (::unlink((key.folder() / *file).c_str()) != 0) {
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

LONG RegDeleteKey(RegRoot root, std::string_view sub_key) {
  std::vector<std::string> parts;
  if (!SplitKeyPath(sub_key, parts) || parts.empty()) return ERROR_INVALID_PARAMETER;
  return DeleteKey(RootKey(root), RootSubKey(root, sub_key), false);
}

LONG RegDeleteKey(const RegKey& parent, std::string_view sub_key) {
  if (!parent.valid()) return ERROR_INVALID_PARAMETER;
  return DeleteKey(parent, sub_key, false);
}

LONG RegDeleteTree(RegRoot root, std::string_view sub_key) {
  std::vector<std::string> parts;
  if (!SplitKeyPath(sub_key, parts) || parts.empty()) return ERROR_INVALID_PARAMETER;
  return DeleteKey(RootKey(root), RootSubKey(root, sub_key), true);
}

LONG RegDeleteTree(const RegKey& parent, std::string_view sub_key) {
  if (!parent.valid()) return ERROR_INVALID_PARAMETER;
  return DeleteKey(parent, sub_key, true);
}

DWORD RegReadDword(std::string_view key_path, std::string_view name, DWORD default_value) {
  RegKey key;
  if (RegOpenKey(RegRoot::kLocalMachine, key_path, key) != ERROR_SUCCESS) return default_value;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  if (RegQueryValue(key, name, type, data) != ERROR_SUCCESS || type != REG_DWORD || data.size() != 4) {
    return default_value;
  }
  DWORD v = 0;
  std::memcpy(&v, data.data(), 4);
  return v;
}

std::optional<std::string> RegReadString(std::string_view key_path, std::string_view name) {
  RegKey key;
  if (RegOpenKey(RegRoot::kLocalMachine, key_path, key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  if (RegQueryValue(key, name, type, data) != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::nullopt;
  }
  std::string s(data.begin(), data.end());
  return s.substr(0, s.find('\0'));
}

std::optional<std::vector<std::string>> RegReadMultiString(std::string_view key_path, std::string_view name) {
  RegKey key;
  if (RegOpenKey(RegRoot::kLocalMachine, key_path, key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  if (RegQueryValue(key, name, type, data) != ERROR_SUCCESS || type != REG_MULTI_SZ) {
    return std::nullopt;
  }
  return MultiStringToVector(data.data(), static_cast<DWORD>(data.size()));
}

namespace {
LONG WriteAt(std::string_view key_path, std::string_view name, DWORD type, const void* data, DWORD size) {
  RegKey key;
  const LONG rc = RegCreateKey(RegRoot::kLocalMachine, key_path, key);
  if (rc != ERROR_SUCCESS) return rc;
  return RegSetValue(key, name, type, data, size);
}
}  // namespace

LONG RegWriteDword(std::string_view key_path, std::string_view name, DWORD value) {
  return WriteAt(key_path, name, REG_DWORD, &value, sizeof value);
}

LONG RegWriteString(std::string_view key_path, std::string_view name, std::string_view value, DWORD type) {
  std::string s(value);
  return WriteAt(key_path, name, type, s.c_str(), static_cast<DWORD>(s.size() + 1));
}

LONG RegWriteMultiString(std::string_view key_path, std::string_view name,
                         const std::vector<std::string>& values) {
  const auto bytes = VectorToMultiString(values);
  return WriteAt(key_path, name, REG_MULTI_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

LONG RegWriteBinary(std::string_view key_path, std::string_view name, const void* data, DWORD size) {
  return WriteAt(key_path, name, REG_BINARY, data, size);
}

}  // namespace orvel::platform
