/*
 * Applies REGEDIT4 text to the settings store. RestoreRegistry checks the version, reads the
 * backup file and hands its text to ImportText, which takes one item at a time from the reader. A
 * section item selects the key that the following value items are written to, and Fail reports and
 * counts what goes wrong. Writes take effect as the items are read, with no rollback, so a run
 * that ends as failed can still have changed settings.
 */
#include "backup/import_settings.h"

#include <optional>

#include "backup/export_settings.h"
#include "common/settings/key_path_check.h"
#include "common/settings/regedit4_reader.h"
#include "common/settings/regedit4_writer.h"
#include "platform/files/text_file.h"

namespace orvel::backup {

using namespace common::regedit4;
namespace {

// Text from the file as it may be shown in a message: control characters
// become "?", and very long lines are cut.
std::string Printable(std::string_view text) {
  constexpr size_t kMaxShown = 200;
  std::string out;
  // The limit counts bytes: a text of 250 bytes gives its first 200 and "...", one of exactly 200
  // is shown whole. Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
  for (size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (text.size() > kMaxShown) out += "...";
  return out;
}

}  // namespace

void SettingsImporter::Fail(size_t line_no, const std::string& what) {
  err_ << "orvlbackup: line " << line_no << ": " << what << "\n";
  ++failures_;
}

// The registry calls report success as 0. For a mirrored list member, a folder that cannot be made
// is not yet a failure: the code falls through to the line form, and the result of that one
// counts.
bool SettingsImporter::CreateSectionKey(const std::string& key_path) {
  std::string members_key, member;
  if (registry_.IsMirrored(key_path) && SplitMemberKey(key_path, members_key, member)) {
    // The mirror keeps a list member as a folder of the Members key when
    // the address can be a folder name, else as a line of its ext.dat.
    if (IsSafeComponent(member) && registry_.CreateRegKey(key_path) == 0 && registry_.KeyExists(key_path)) {
      return true;
    }
    // The Members key has to be there before a line is added below it, hence this order.
    if (registry_.CreateRegKey(members_key) != 0) return false;
    return registry_.AddMemberLine(members_key, member) == 0;
  }
  return registry_.CreateRegKey(key_path) == 0;
}

void SettingsImporter::ImportText(std::string_view text) {
  Regedit4Reader reader(text);
  Regedit4Item item;
  // Stays true once set, while `current` is emptied at each section. Together they separate a
  // value with no section above it, which is an error, from a value under a section that gave no
  // key, which is passed over.
  bool seen_section = false;
  std::optional<std::string> current;  // the key that takes the value lines
  while (reader.Next(item)) {
    switch (item.kind) {
      case Regedit4Item::Kind::kSection: {
        seen_section = true;
        // Emptied before the section is checked, so values under a refused section cannot land in
        // the key of the section before it.
        current.reset();
        std::string key_path, reason;
        bool accepted = CheckSectionKey(item.section, key_path, reason);
        std::string_view shown = key_path;
        if (!accepted) {
          // A refused section is shown by its own text, less the root prefix, since no accepted
          // path stands for it.
          shown = item.section;
          if (StartsWithNoCase(shown, kRootPrefix)) shown.remove_prefix(kRootPrefix.size());
        }
        if (display_ != nullptr) *display_ << "Create Key = " << Printable(shown);
        if (!accepted) {
          if (display_ != nullptr) *display_ << "... Failed.\n";
          Fail(item.line_no, "section [" + Printable(item.section) + "] refused: " + reason);
          break;
        }
        bool created = CreateSectionKey(key_path);
        if (display_ != nullptr) *display_ << (created ? "... Success.\n" : "... Failed.\n");
        if (!created) {
          Fail(item.line_no, "key " + Printable(key_path) + " cannot be created");
          break;
        }
        // A member kept as a line of ext.dat has no key of its own.
        if (registry_.KeyExists(key_path)) current = key_path;
        break;
      }
      case Regedit4Item::Kind::kValue: {
        if (display_ != nullptr) *display_ << Printable(item.line) << "\n";
        if (!seen_section) {
          Fail(item.line_no, "value line before the first section");
          break;
        }
        if (!current) break;  // its section has been reported already
        if (!IsSafeValueName(item.name)) {
          Fail(item.line_no, "bad value name \"" + Printable(item.name) + "\"");
          break;
        }
        int rc = 0;
        switch (item.type) {
          case kRegDword: {
            uint32_t v = 0;
            // The bytes are little-endian: 78 56 34 12 gives 0x12345678. The loop reads four bytes
            // without looking at the size, so it relies on the reader to deliver at least four for
            // a dword.
            for (size_t i = 0; i < 4; ++i) v |= uint32_t{item.data[i]} << (8 * i);
            rc = registry_.SetRegDword(*current, item.name, v);
            break;
          }
          case kRegBinary:
            rc = registry_.SetRegBinary(*current, item.name, item.data);
            break;
          case kRegSz:
            // The length comes from the data's size, so a NUL within the text does not end it
            // here.
            rc = registry_.SetRegString(
                *current, item.name,
                std::string_view(reinterpret_cast<const char*>(item.data.data()), item.data.size()));
            break;
          // Other types keep their number and their raw bytes; nothing is converted at this point.
          default:
            rc = registry_.SetRegValue(*current, item.name, item.data, item.type);
            break;
        }
        if (rc != 0) {
          Fail(item.line_no,
               "value \"" + Printable(item.name) + "\" of " + Printable(*current) + " cannot be written");
        }
        break;
      }
      case Regedit4Item::Kind::kError:
        // A malformed line is echoed when it holds "=", as a value line would; it is counted as a
        // failure in either case.
        if (display_ != nullptr && item.line.find('=') != std::string::npos) {
          *display_ << Printable(item.line) << "\n";
        }
        Fail(item.line_no, item.error + ": " + Printable(item.line));
        break;
    }
  }
}

int RestoreRegistry(const Options& opt, const ToolRegistry& registry, std::ostream& out, std::ostream& err) {
  out << "Start Orvel BACKUP 1.10.\nBackup mode version = " << VersionLabel(opt.version) << "\n";
  // Tested before the backup is opened, so a wrong version changes no setting.
  if (!IsValidVersion(opt.version)) {
    out << "It is an illegal version. (" << opt.version << ")\n";
    return kExitUsage;
  }
  std::string text;
  if (!platform::ReadFile(std::string(kBackupFile), text)) {
    err << "orvlbackup: cannot read " << kBackupFile << "\n";
    out << ".\nRestore failed.\n";
    return kExitFailed;
  }
  SettingsImporter importer(registry, opt.display ? &out : nullptr, err);
  importer.ImportText(text);
  out << ".";
  if (importer.failures() > 0) {
    out << "\nRestore failed: " << importer.failures()
        << " line(s) could not be applied; see the messages above.\n";
    return kExitFailed;
  }
  out << "\nRestore completed.\n";
  return kExitOk;
}

}  // namespace orvel::backup
