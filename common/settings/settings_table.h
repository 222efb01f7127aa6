// Table-driven settings. Each service program declares once, in the order
// its start routine reads them, the settings it reads: a row names the key
// and the value, the field of the program's settings record that receives
// it, and its default. Where the start routine needs them, a row also has a
// condition for reading at all, a default worked out from values read
// before, and a step run right after the reading (a fix-up, a wait).
//
//   struct MySettings {
//     DWORD timeout = 0;
//     std::string mail_spool_dir;
//   };
//   using Row = common::SettingRow<MySettings>;
//   constexpr auto kTable = common::JoinRows<MySettings>(
//       Row::Dword(kServiceKey, "Timeout", &MySettings::timeout, 300),
//       common::rows::MailSpoolDir<MySettings>());
//   MySettings s;
//   common::ReadSettings<MySettings>(kTable, s);
//
// Rows shared by several programs are written once in settings_rows.h; a
// program's table joins them with its own (JoinRows). Values are read whole
// (see settings_access.h): no buffer size cuts them.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/settings/settings_access.h"

namespace orvel::common {

template <class Record>
struct SettingRow {
  std::string_view key{};   // key path below HKEY_LOCAL_MACHINE
  std::string_view name{};  // value name
  // The field that receives the value: exactly one is set.
  DWORD Record::*dword = nullptr;
  std::string Record::*text = nullptr;
  std::vector<std::string> Record::*list = nullptr;
  DWORD dword_default = 0;
  std::string_view text_default{};
  // A default that depends on values read before (replaces the fixed one).
  DWORD (*dword_default_from)(const Record&) = nullptr;
  std::string (*text_default_from)(const Record&) = nullptr;
  // Read only when this says so; otherwise the field keeps what it holds.
  bool (*read_if)(const Record&) = nullptr;
  // Run right after the value was read.
  void (*after_read)(Record&) = nullptr;

  static constexpr SettingRow Dword(std::string_view key, std::string_view name, DWORD Record::*field,
                                    DWORD fallback) {
    SettingRow row;
    row.key = key;
    row.name = name;
    row.dword = field;
    row.dword_default = fallback;
    return row;
  }
  static constexpr SettingRow String(std::string_view key, std::string_view name, std::string Record::*field,
                                     std::string_view fallback = {}) {
    SettingRow row;
    row.key = key;
    row.name = name;
    row.text = field;
    row.text_default = fallback;
    return row;
  }
  // A multi-string; a missing value is the empty list.
  static constexpr SettingRow List(std::string_view key, std::string_view name,
                                   std::vector<std::string> Record::*field) {
    SettingRow row;
    row.key = key;
    row.name = name;
    row.list = field;
    return row;
  }

  constexpr SettingRow DefaultFrom(DWORD (*from)(const Record&)) const {
    SettingRow row = *this;
    row.dword_default_from = from;
    return row;
  }
  constexpr SettingRow DefaultFrom(std::string (*from)(const Record&)) const {
    SettingRow row = *this;
    row.text_default_from = from;
    return row;
  }
  constexpr SettingRow ReadIf(bool (*condition)(const Record&)) const {
    SettingRow row = *this;
    row.read_if = condition;
    return row;
  }
  constexpr SettingRow AfterRead(void (*step)(Record&)) const {
    SettingRow row = *this;
    row.after_read = step;
    return row;
  }
};

// Where values come from. The stored settings are the readers of
// settings_access.h (registry or mirror); the empty store holds nothing,
// so every row takes its default (the values of a fresh installation).
struct SettingSource {
  DWORD (*dword)(std::string_view key, std::string_view name, DWORD fallback);
  std::string (*text)(std::string_view key, std::string_view name, std::string_view fallback);
  std::vector<std::string> (*list)(std::string_view key, std::string_view name);
};
inline constexpr SettingSource kStoredSettings{
    GetRegDword, GetRegString,
    [](std::string_view key, std::string_view name) { return GetRegMultiString(key, name, ""); }};
inline constexpr SettingSource kEmptyStore{
    [](std::string_view, std::string_view, DWORD fallback) { return fallback; },
    [](std::string_view, std::string_view, std::string_view fallback) { return std::string(fallback); },
    [](std::string_view, std::string_view) { return std::vector<std::string>{}; }};

// Reads every row of `rows` in order into `record`.
template <class Record>
void ReadSettings(std::span<const SettingRow<Record>> rows, Record& record,
                  const SettingSource& source = kStoredSettings) {
  for (const SettingRow<Record>& row : rows) {
    if (row.read_if != nullptr && !row.read_if(record)) continue;
    if (row.dword != nullptr) {
      const DWORD fallback =
          row.dword_default_from != nullptr ? row.dword_default_from(record) : row.dword_default;
      record.*row.dword = source.dword(row.key, row.name, fallback);
    } else if (row.text != nullptr) {
      const std::string fallback =
          row.text_default_from != nullptr ? row.text_default_from(record) : std::string(row.text_default);
      record.*row.text = source.text(row.key, row.name, fallback);
    } else if (row.list != nullptr) {
      record.*row.list = source.list(row.key, row.name);
    }
    if (row.after_read != nullptr) row.after_read(record);
  }
}

namespace settings_table_detail {

template <class Record, class Part>
struct RowCount;
template <class Record>
struct RowCount<Record, SettingRow<Record>> : std::integral_constant<std::size_t, 1> {};
template <class Record, std::size_t N>
struct RowCount<Record, std::array<SettingRow<Record>, N>> : std::integral_constant<std::size_t, N> {};

}  // namespace settings_table_detail

// One table of rows and groups of rows (std::array), in the order given.
template <class Record, class... Parts>
constexpr auto JoinRows(const Parts&... parts) {
  std::array<SettingRow<Record>, (settings_table_detail::RowCount<Record, Parts>::value + ... + 0)> table{};
  std::size_t next = 0;
  auto add = [&](const auto& part) {
    if constexpr (std::is_same_v<std::decay_t<decltype(part)>, SettingRow<Record>>) {
      table[next++] = part;
    } else {
      for (const SettingRow<Record>& row : part) table[next++] = row;
    }
  };
  (add(parts), ...);
  return table;
}

}  // namespace orvel::common
