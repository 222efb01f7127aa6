/*
 * Writes the mail system's settings as REGEDIT4 text and publishes that text as the backup file.
 * BackupRegistry drives one run: BuildBackup starts text_ with the header line, walks the backup
 * trees depth first through ExportRegistryTree and ends with the name-server section. Sections and
 * values are appended to text_ and echoed through Show when a display is set. A key or value that
 * cannot be read does not stop the walk; it raises failures_, which decides the exit code after
 * the file has been written.
 */
#include "backup/export_settings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "admin/setting_catalogue.h"
#include "common/settings/key_path_check.h"
#include "common/settings/regedit4_writer.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"

namespace orvel::backup {

using namespace common::regedit4;
namespace {

// Registry text may carry a terminating NUL with more bytes behind it: 'a', 'b', 0, 'c' gives
// "ab". Data without a NUL is taken whole.
std::string TextOf(const std::vector<uint8_t>& data) {
  auto end = std::find(data.begin(), data.end(), uint8_t{0});
  return std::string(data.begin(), end);
}

// Defined by exclusion, so a type number not named here counts as text too.
bool IsTextType(uint32_t type) {
  return type != kRegNone && type != kRegBinary && type != kRegDword && type != kRegMultiSz;
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  // This overload does not throw on a file system error; a path that cannot be examined counts as
  // missing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

void SettingsExporter::Show(std::string_view lines) {
  // A null display means a silent run; the text for the file is built all the same.
  if (display_ == nullptr) return;
  // The console gets plain line feeds.
  std::string shown;
  for (char c : lines) {
    if (c != '\r') shown += c;
  }
  *display_ << shown;
}

void SettingsExporter::WriteValue(std::string_view key_path, const ValueEntry& value) {
  // The key's default value and names that would end the quoted name early
  // are not written; the other tools' files never hold them.
  if (value.name.empty() || value.name.find('"') != std::string::npos) return;
  if (value.type == kRegNone) return;
  // An imagepath value is dropped when its text is empty or names nothing that exists on this
  // machine. The test covers text types; an imagepath of another type is written as it is.
  if (IsTextType(value.type) && EqualNoCase(value.name, "imagepath") && !FileExists(TextOf(value.data))) {
    return;
  }
  // Points at the caller's value or at spool_dir, which is declared at this level so that it
  // outlives the branch that fills it.
  const ValueEntry* entry = &value;
  ValueEntry spool_dir;
  if (EqualNoCase(key_path, admin::setting::kMailSpoolDir.key) &&
      EqualNoCase(value.name, admin::setting::kMailSpoolDir.name)) {
    // The spool folder is a setting of this machine: always the registry's.
    std::string text;
    if (!registry_.ReadRegistryString(key_path, value.name, text)) return;
    spool_dir.name = value.name;
    spool_dir.type = kRegSz;
    spool_dir.data.assign(text.begin(), text.end());
    entry = &spool_dir;
  }
  std::string lines = FormatValue(entry->name, entry->type, entry->data);
  text_ += lines;
  if (entry->type != kRegMultiSz) Show(lines);
}

std::vector<ValueEntry> SettingsExporter::ValuesInForce(std::string_view key_path,
                                                        std::vector<ValueEntry> values) const {
  constexpr admin::DwordSetting kSwitch = admin::setting::kClustering;
  if (!registry_.IsMirrored(key_path) || !EqualNoCase(key_path, kSwitch.key)) return values;
  // `Clustering` is read from the registry only: a copy in the mirror is
  // not the value in force, and the registry's is exported even when the
  // mirror holds none.
  const auto is_switch = [&](const ValueEntry& v) { return EqualNoCase(v.name, kSwitch.name); };
  // The mirror's copy goes before the registry is asked, so when the registry has no such value
  // the result holds none either.
  values.erase(std::remove_if(values.begin(), values.end(), is_switch), values.end());
  ValueEntry clustering;
  if (registry_.ReadRegistryValue(key_path, kSwitch.name, clustering)) {
    // Inserting before the first name that sorts after it keeps a sorted list sorted: between
    // "Banner" and "Domain", "Clustering" lands in the middle. With no later name it goes to the
    // end.
    const auto at = std::find_if(values.begin(), values.end(), [&](const ValueEntry& v) {
      return platform::NameLessNoCase(clustering.name, v.name);
    });
    values.insert(at, std::move(clustering));
  }
  return values;
}

void SettingsExporter::ExportMembers(std::string_view key_path) {
  // The mirror keeps list members also as lines of the Members key's
  // ext.dat; in the file they are member sections like the sub-keys.
  for (const std::string& member : registry_.ReadMembers(key_path)) {
    std::string line = SectionLine(std::string(key_path) + "\\" + member);
    text_ += kLineEnd;
    text_ += line;
    text_ += kLineEnd;
    Show(line + "\n");
  }
}

void SettingsExporter::ExportRegistryTree(std::string_view key_path) {
  // The section is written before the key is opened, so a missing key still leaves its heading in
  // the file and is not counted as a failure.
  std::string section = SectionLine(key_path);
  text_ += kLineEnd;
  text_ += section;
  text_ += kLineEnd;
  Show(section + "\n");

  std::string error;
  // Lives until this call returns, so what OpenKey puts into it stays held while the sub-keys are
  // walked and the members are written.
  mirror::MirrorLock key_lock;
  switch (registry_.OpenKey(key_path, error, &key_lock)) {
    case ToolRegistry::KeyState::kPresent:
      break;
    case ToolRegistry::KeyState::kMissing:
      return;
    case ToolRegistry::KeyState::kError:
      // An unreadable key ends this branch alone: its values, sub-keys and members are skipped,
      // and the caller goes on with the next key.
      err_ << "orvlbackup: cannot open " << key_path << ": " << error << "\n";
      ++failures_;
      return;
  }

  std::vector<std::string> errors;
  for (const ValueEntry& value : ValuesInForce(key_path, registry_.ListValues(key_path, errors))) {
    WriteValue(key_path, value);
  }
  // The values that could be listed are already written at this point. Errors count one by one, so
  // two of them make two failures.
  for (const std::string& e : errors) {
    err_ << "orvlbackup: " << key_path << ": " << e << "\n";
    ++failures_;
  }
  for (const std::string& sub : registry_.ListSubKeys(key_path)) {
    ExportRegistryTree(std::string(key_path) + "\\" + sub);
  }
  ExportMembers(key_path);
}

void SettingsExporter::ExportNameServer() {
  std::string section = SectionLine(kNameServerKey);
  text_ += kLineEnd;
  text_ += section;
  text_ += kLineEnd;
  Show(section + "\n");
  std::string servers;
  registry_.ReadRegistryString(kNameServerKey, kNameServerValue, servers);
  std::string lines =
      FormatValue(kNameServerValue, kRegSz, std::vector<uint8_t>(servers.begin(), servers.end()));
  text_ += lines;
  Show(lines);
}

std::string SettingsExporter::BuildBackup() {
  text_ = std::string(kHeaderLine) + std::string(kLineEnd);
  for (std::string_view tree : kBackupTrees) ExportRegistryTree(tree);
  ExportNameServer();
  return text_;
}

int BackupRegistry(const Options& opt, const ToolRegistry& registry, std::ostream& out, std::ostream& err) {
  out << "Start Orvel BACKUP 1.12.\nBackup mode version = " << VersionLabel(opt.version) << "\n";
  std::error_code ec;
  std::filesystem::create_directory(std::string(kBackupFolder), ec);
  // An existing folder is no error: create_directory then returns false and leaves ec clear.
  if (ec) {
    err << "orvlbackup: cannot create the folder " << kBackupFolder << ": " << ec.message() << "\n";
    out << "\nBackup failed.\n";
    return kExitFailed;
  }
  if (!IsValidVersion(opt.version)) {
    out << "正しいメールサーバーバージョンを指定してください (" << opt.version << ")\n";
    return kExitUsage;
  }
  SettingsExporter exporter(registry, opt.display ? &out : nullptr, err);
  std::string text = exporter.BuildBackup();
  // The previous backup stays until the new one is complete on disk.
  if (!platform::PublishFile(std::string(kBackupFile), text)) {
    err << "orvlbackup: cannot write " << kBackupFile << "\n";
    out << "\nBackup failed.\n";
    return kExitFailed;
  }
  // Failures change the closing message and the exit code; the file has been published by now with
  // the settings that could be read.
  if (exporter.failures() > 0) {
    out << "\nBackup failed: " << exporter.failures()
        << " setting(s) could not be read; see the messages above.\n";
    return kExitFailed;
  }
  out << "\nBackup completed.\n";
  return kExitOk;
}

}  // namespace orvel::backup
