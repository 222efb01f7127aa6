#include "wizard/older_edition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/settings/key_path_check.h"
#include "common/settings/regedit4_reader.h"
#include "common/settings/regedit4_writer.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "wizard/finish_steps.h"
#include "wizard/wizard_strings.h"

namespace orvel::wizard {
namespace {

struct OlderName {
  std::string_view upper, lower, becomes;
};
constexpr OlderName kOlderNames[] = {
    {"TAV-PRO", "tav-pro", "ORVEL"},
    {"TAVRS-PRO", "tavrs-pro", "ORVLRS"},
    {"TAVDS-PRO", "tavds-pro", "ORVLDS"},
    {"TAVPOP3S-PRO", "tavpop3s-pro", "ORVLPOP3S"},
    {"TAVIMAP4S-PRO", "tavimap4s-pro", "ORVLIMAP4S"},
};

// Keys kept in this machine's store even while the settings are mirrored:
// with the mirror on they move below "SOFTWARE\TRALM", where the services
// of both machines look for them.
constexpr std::string_view kMovedToMirror[] = {"software\\orvel\\zeb\\secur",
                                               "software\\orvel\\zeb\\domain\\operation"};
constexpr std::size_t kSoftwarePrefix = 9;  // "software\"

// Value names and key names whose settings belong to the older services
// themselves (their program, identity, enumeration, parameters, rights).
constexpr std::string_view kSkippedValues[] = {"ImagePath", "ObjectName", "DisplayName"};
constexpr std::string_view kSkippedKeys[] = {"Enum", "Parameters", "Security"};

// The trees the wizard's backup holds, as this edition names them, and the
// name servers' key of a backup the settings tool wrote (whose values stay
// out: the key holds "Parameters").
bool IsInExportedTrees(std::string_view key) {
  if (common::regedit4::EqualNoCase(key, common::regedit4::kNameServerKey)) return true;
  for (std::string_view tree : common::regedit4::kBackupTrees) {
    if (common::regedit4::StartsWithNoCase(key, tree) &&
        (key.size() == tree.size() || key[tree.size()] == '\\')) {
      return true;
    }
  }
  return false;
}

bool IsSkippedValue(std::string_view name) {
  for (std::string_view skipped : kSkippedValues) {
    if (common::regedit4::EqualNoCase(name, skipped)) return true;
  }
  return false;
}

bool HasSkippedComponent(std::string_view key_path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = key_path.find('\\', start);
    const std::string_view part =
        key_path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    for (std::string_view skipped : kSkippedKeys) {
      if (common::regedit4::EqualNoCase(part, skipped)) return true;
    }
    if (sep == std::string_view::npos) return false;
    start = sep + 1;
  }
}

std::string_view DataText(const common::regedit4::Regedit4Item& item) {
  return {reinterpret_cast<const char*>(item.data.data()), item.data.size()};
}

void WriteValue(const common::AdminSettings& s, const std::string& key,
                const common::regedit4::Regedit4Item& item) {
  switch (item.type) {
    case common::regedit4::kRegDword: {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4 && i < item.data.size(); ++i) {
        v |= std::uint32_t{item.data[i]} << (8 * i);
      }
      s.SetRegDword(key, item.name, v);
      break;
    }
    case common::regedit4::kRegBinary:
      s.SetRegBinary(key, item.name, DataText(item));
      break;
    case common::regedit4::kRegMultiSz:
      s.SetRegValue(key, item.name, DataText(item), common::regedit4::kRegMultiSz);
      break;
    default:  // texts, also expandable ones, come back as plain texts
      s.SetRegString(key, item.name, DataText(item));
      break;
  }
}

// The bytes of a regular file, read without following a link (a link, a
// pipe or a device is not read at all).
std::optional<std::string> ReadRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string data;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return data;
}

}  // namespace

std::string RenameOlderKey(std::string_view section) {
  std::string text(section);
  for (const OlderName& older : kOlderNames) {
    for (std::string_view form : {older.upper, older.lower}) {
      const std::size_t at = text.find(form);
      if (at == std::string::npos) continue;
      text.replace(at, form.size(), older.becomes);
      return text;
    }
  }
  return text;
}

void ImportOlderEditionText(const common::AdminSettings& s, std::string_view text) {
  common::regedit4::Regedit4Reader reader(text);
  common::regedit4::Regedit4Item item;
  std::optional<std::string> current;  // the key taking the value lines
  bool skip_values = false;
  while (reader.Next(item)) {
    if (item.kind == common::regedit4::Regedit4Item::Kind::kSection) {
      current.reset();
      std::string key, reason;
      // Only sections that land in this edition's settings trees, with every
      // component a name the store can hold.
      if (!common::regedit4::CheckSectionKey(RenameOlderKey(item.section), key, reason) ||
          !IsInExportedTrees(key)) {
        continue;
      }
      if (s.clustering() != 0) {
        for (std::string_view prefix : kMovedToMirror) {
          if (common::regedit4::StartsWithNoCase(key, prefix)) {
            key.replace(kSoftwarePrefix, 5, "TRALM");
            break;
          }
        }
      }
      s.CreateRegKey(key);
      skip_values = HasSkippedComponent(key);
      current = std::move(key);
      continue;
    }
    if (item.kind != common::regedit4::Regedit4Item::Kind::kValue || !current || skip_values) continue;
    if (IsSkippedValue(item.name) || !common::regedit4::IsSafeValueName(item.name)) continue;
    WriteValue(s, *current, item);
  }
}

void ImportOlderEdition(const common::AdminSettings& s, const std::string& path) {
  std::string text;
  if (!platform::ReadFile(path, text)) return;
  ImportOlderEditionText(s, text);
}

void CopyOlderDataFiles(const common::AdminSettings& s, const std::string& wizard_folder,
                        const gui::Texts& texts, gui::Ui& ui) {
  const std::string image = s.GetRegString(std::string(kServicesKey) + "TAVRS-PRO", "ImagePath", "");
  const std::size_t slash = image.rfind('/');
  // Without a program path there is no folder to take files from.
  if (slash == std::string::npos) return;
  const std::string folder = image.substr(0, slash + 1);
  for (std::string_view pattern : {"*.dat", "*.idx"}) {
    for (const std::string& name : platform::ListMatching(folder, pattern, platform::EntryKind::kFiles)) {
      const std::optional<std::string> data = ReadRegularFile(folder + name);
      if (!data) continue;
      const std::string target = wizard_folder + name;
      // The copy replaces the target's entry (a link there is not followed).
      if (platform::PublishFile(target, *data, false, 0644) || errno != EEXIST) continue;
      if (ui.Question(texts.Format(kMsgOverwriteFile, {name}), gui::MessageIcon::kExclamation,
                      texts(kAppTitle))) {
        platform::PublishFile(target, *data, true, 0644);
      }
    }
  }
}

void RunCancelSteps(const common::AdminSettings& s, const std::string& backup_path,
                    const std::string& wizard_folder, const gui::Texts& texts, gui::Ui& ui) {
  s.CreateRegKey("SOFTWARE\\ORVEL\\ZEB");
  // Domains were set up here before: nothing is taken over.
  if (s.KeyExists(kDomainKey)) return;
  ImportOlderEdition(s, backup_path);
  CopyOlderDataFiles(s, wizard_folder, texts, ui);
}

}  // namespace orvel::wizard
