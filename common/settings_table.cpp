/*
 * Loads settings into a store keyed by name, following a table, and turns the stored values into
 * the lines of a printable dump. ReadSettings works through the table from top to bottom, and its
 * callbacks see what earlier rows stored, so the order of the rows is part of their meaning. The
 * dump items are closures that hold a label and mostly a name; they look values up only when
 * BuildSettingsDump runs them, so they can be made before anything has been read.
 */
#include "common/settings_table.h"

#include <algorithm>

namespace orvel::common {

namespace {

// Folds only A to Z and ignores the locale, so the order of the map's keys cannot change while the
// program runs.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// String and List return references, so a missing name needs an object that outlives the call.
const std::string kEmptyText;
const std::vector<std::string> kEmptyList;

}  // namespace

// Two names that differ only in case are neither less than the other, so the map treats
// "MailSpoolDir" and "mailspooldir" as one entry. Taking string views lets a lookup run without
// building a std::string.
bool SettingValues::NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

// Creates an empty entry when there is none, so only the setters use it. The spelling used first
// stays as the key. Entries of a std::map do not move, so the reference outlasts later insertions.
SettingValues::Entry& SettingValues::At(std::string_view name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) it = entries_.emplace(std::string(name), Entry{}).first;
  return it->second;
}

// Never inserts, so asking for a name does not make Has true for it.
const SettingValues::Entry* SettingValues::Find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

// Each type has its own field and nothing is converted: a name stored only as text gives 0 here.
DWORD SettingValues::Dword(std::string_view name) const {
  const Entry* e = Find(name);
  return e != nullptr ? e->dword : 0;
}

const std::string& SettingValues::String(std::string_view name) const {
  const Entry* e = Find(name);
  return e != nullptr ? e->text : kEmptyText;
}

const std::vector<std::string>& SettingValues::List(std::string_view name) const {
  const Entry* e = Find(name);
  return e != nullptr ? e->list : kEmptyList;
}

bool SettingValues::Has(std::string_view name) const { return Find(name) != nullptr; }

bool SettingValues::IsSecret(std::string_view name) const {
  const Entry* e = Find(name);
  return e != nullptr && e->secret;
}

// The setters change one field each, so storing a new value leaves the secret mark in place.
void SettingValues::SetDword(std::string_view name, DWORD value) { At(name).dword = value; }
void SettingValues::SetString(std::string_view name, std::string value) {
  At(name).text = std::move(value);
}
void SettingValues::SetList(std::string_view name, std::vector<std::string> value) {
  At(name).list = std::move(value);
}
void SettingValues::MarkSecret(std::string_view name) { At(name).secret = true; }

void ReadSettings(std::span<const SettingDef> table, SettingValues& values) {
  for (const SettingDef& def : table) {
    if (def.secret) values.MarkSecret(def.name);
    // Decided once per row, before the row's own value is stored, so the test sees only what was
    // in `values` already.
    const bool read = def.read_if == nullptr || def.read_if(values);
    switch (def.type) {
      case SettingType::kDword: {
        const DWORD fallback =
            def.dword_default_from != nullptr ? def.dword_default_from(values) : def.dword_default;
        if (read) {
          values.SetDword(def.name, GetRegDword(def.key, def.name, fallback));
        } else if (!values.Has(def.name)) {
          // A value already held wins over the fallback: 7 from an earlier row stays 7 even if
          // this row's default is 5.
          values.SetDword(def.name, fallback);
        }
        break;
      }
      case SettingType::kString:
      case SettingType::kMultiString: {
        // A default function replaces the fixed text even when it returns an empty string.
        const std::string fallback = def.text_default_from != nullptr
                                         ? def.text_default_from(values)
                                         : std::string(def.text_default);
        if (def.type == SettingType::kString) {
          if (read) {
            values.SetString(def.name, GetRegString(def.key, def.name, fallback));
          } else if (!values.Has(def.name)) {
            values.SetString(def.name, fallback);
          }
        } else {
          if (read) {
            values.SetList(def.name, GetRegMultiString(def.key, def.name, fallback));
          } else if (!values.Has(def.name)) {
            // An empty default means a list without entries, not a list with one empty entry.
            values.SetList(def.name, fallback.empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{fallback});
          }
        }
        break;
      }
    }
    // Runs before the next row, so later conditions and computed defaults see its changes. A row
    // that was not read skips it.
    if (read && def.after_read != nullptr) def.after_read(values);
  }
}

std::vector<std::string> BuildSettingsDump(std::span<const DumpLine> items,
                                           const SettingValues& values) {
  std::vector<std::string> lines;
  for (const DumpLine& item : items) {
    // An empty std::function would throw when called, so such an item is passed over and adds no
    // line.
    if (item) item(values, lines);
  }
  return lines;
}

std::string PadLabel(std::string_view label, std::size_t width) {
  std::string padded(label);
  // The test also keeps the unsigned subtraction from wrapping for a long label. "Port" in width 8
  // gets four blanks.
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded;
}

DumpLine DumpText(std::string text) {
  return [text = std::move(text)](const SettingValues&, std::vector<std::string>& out) {
    out.push_back(text);
  };
}

DumpLine DumpDword(std::string label, std::string name) {
  return [label = std::move(label), name = std::move(name)](const SettingValues& v,
                                                           std::vector<std::string>& out) {
    out.push_back(label + std::to_string(v.Dword(name)));
  };
}

DumpLine DumpString(std::string label, std::string name) {
  return [label = std::move(label), name = std::move(name)](const SettingValues& v,
                                                           std::vector<std::string>& out) {
    const std::string& text = v.String(name);
    // An empty secret is shown as empty, which tells the reader that none is set. The mask has the
    // same length for every other secret.
    out.push_back(label + (v.IsSecret(name) && !text.empty() ? std::string("****") : text));
  };
}

DumpLine DumpOnOff(std::string label, std::string name, std::string on, std::string off) {
  return [label = std::move(label), name = std::move(name), on = std::move(on),
          off = std::move(off)](const SettingValues& v, std::vector<std::string>& out) {
    out.push_back(label + (v.Dword(name) != 0 ? on : off));
  };
}

DumpLine DumpComputed(std::string label, std::function<std::string(const SettingValues&)> text) {
  return [label = std::move(label), text = std::move(text)](const SettingValues& v,
                                                           std::vector<std::string>& out) {
    // `text` is called without a test, so it must hold a function.
    out.push_back(label + text(v));
  };
}

DumpLine DumpList(std::string label, std::string name, ListLayout layout) {
  return [label = std::move(label), name = std::move(name), layout](
             const SettingValues& v, std::vector<std::string>& out) {
    // With label "Hosts:" and entries a and b this gives the line `Hosts: "a" "b"`. An empty list
    // leaves the label alone.
    if (layout == ListLayout::kOneLine) {
      std::string line = label;
      for (const std::string& entry : v.List(name)) line += " \"" + entry + "\"";
      out.push_back(std::move(line));
      return;
    }
    // The same list here gives four lines: the label, one for each entry and an empty one. An
    // empty list still gives the label and the empty line.
    out.push_back(label);
    for (const std::string& entry : v.List(name)) out.push_back(" \"" + entry + "\"");
    out.emplace_back();
  };
}

}  // namespace orvel::common
