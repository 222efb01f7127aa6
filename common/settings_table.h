// Table-driven settings: each service program declares its settings once,
// in the order its start routine reads them (key, value name, type, default,
// the original buffer size), and the same table drives the reading and the
// settings dump.
//
//   constexpr SettingDef kFirstBlock[] = {
//       {.key = kSettingsKey, .name = "ReadyDriveTime", .type = SettingType::kDword,
//        .dword_default = 5},
//       {.key = kSettingsKey, .name = "MailSpoolDir", .type = SettingType::kString,
//        .text_default = "%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL", .size = 128},
//   };
//   SettingValues values;
//   ReadSettings(kFirstBlock, values);
//   values.Dword("ReadyDriveTime");
//
// Values are read whole (through settings_access.h): `size` records the
// buffer the original program used and is not a cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_access.h"

namespace orvel::common {

enum class SettingType { kDword, kString, kMultiString };

class SettingValues;

struct SettingDef {
  std::string_view key{};   // key path below HKEY_LOCAL_MACHINE
  std::string_view name{};  // value name
  SettingType type = SettingType::kDword;
  DWORD dword_default = 0;
  std::string_view text_default = {};  // string default, or a list's one entry
  std::size_t size = 0;                // the original buffer size in bytes
  bool secret = false;                 // a dump shows "****" instead
  // Defaults that depend on values read before (used instead of the fixed
  // default when set).
  DWORD (*dword_default_from)(const SettingValues&) = nullptr;
  std::string (*text_default_from)(const SettingValues&) = nullptr;
  // Read only when this says so; otherwise the value keeps what it held
  // (its default when it was never read).
  bool (*read_if)(const SettingValues&) = nullptr;
  // Called right after the value was read: fix-ups, waits, derived values.
  void (*after_read)(SettingValues&) = nullptr;
};

// The values read, by name (without regard to case). A name read twice
// keeps the later reading. Asking for a name never read gives 0, "" or the
// empty list.
class SettingValues {
 public:
  DWORD Dword(std::string_view name) const;
  const std::string& String(std::string_view name) const;
  const std::vector<std::string>& List(std::string_view name) const;
  bool Has(std::string_view name) const;
  bool IsSecret(std::string_view name) const;

  void SetDword(std::string_view name, DWORD value);
  void SetString(std::string_view name, std::string value);
  void SetList(std::string_view name, std::vector<std::string> value);
  void MarkSecret(std::string_view name);

 private:
  struct Entry {
    DWORD dword = 0;
    std::string text;
    std::vector<std::string> list;
    bool secret = false;
  };
  struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  Entry& At(std::string_view name);
  const Entry* Find(std::string_view name) const;
  std::map<std::string, Entry, NoCaseLess> entries_;
};

// Reads every entry of `table` in order into `values`.
void ReadSettings(std::span<const SettingDef> table, SettingValues& values);

// One item of a settings dump: appends its line or lines.
using DumpLine = std::function<void(const SettingValues&, std::vector<std::string>&)>;

// The dump's lines, item by item in the given order.
std::vector<std::string> BuildSettingsDump(std::span<const DumpLine> items,
                                           const SettingValues& values);

// `label` left-justified in `width` columns (a longer label is kept whole).
std::string PadLabel(std::string_view label, std::size_t width);

// Common dump items. `label` is written as given (pad it with PadLabel).
DumpLine DumpText(std::string text);
// label + the DWORD in decimal.
DumpLine DumpDword(std::string label, std::string name);
// label + the text ("****" for a secret that is not empty).
DumpLine DumpString(std::string label, std::string name);
// label + `on` when the DWORD is non-zero, else `off`.
DumpLine DumpOnOff(std::string label, std::string name, std::string on = "on",
                   std::string off = "off");
// label + whatever `text` makes of the values.
DumpLine DumpComputed(std::string label, std::function<std::string(const SettingValues&)> text);
// A list: each entry as a blank and the entry in double quotes, either
// kLinePerEntry: the label alone, one line per entry, then an empty line;
// or kOneLine: the label followed by all entries on one line.
enum class ListLayout { kLinePerEntry, kOneLine };
DumpLine DumpList(std::string label, std::string name,
                  ListLayout layout = ListLayout::kLinePerEntry);

}  // namespace orvel::common
