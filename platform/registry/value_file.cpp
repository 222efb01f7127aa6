/*
 * Turns registry names into file names and values into file text, and back again, without touching
 * the disk or keeping any state. Names are percent-escaped, and decoding refuses entries that
 * cannot be a key or value. FormatValue drafts readable text forms and keeps one only if
 * ParseValue gives back the same bytes from it, otherwise it writes hex. The two functions must
 * therefore change together: a text form that ParseValue no longer understands silently becomes
 * hex. The multi-string helpers at the end convert raw bytes and FormatValue relies on the first
 * of them.
 */
#include "platform/registry/value_file.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/hex_digit.h"

namespace orvel::platform::registry_file {
namespace {

constexpr std::size_t kMaxFileName = 255;
// The type line's mark of a string stored without its terminating NUL.
constexpr std::string_view kUnterminated = " unterminated";

struct TypeName {
  DWORD type;
  std::string_view name;
};
// Searched in both directions, so numbers and names must each stay unique. A name here does not
// imply a text form: type 11 is written as "REG_QWORD hex".
constexpr std::array<TypeName, 12> kTypeNames = {{
    {0, "REG_NONE"},
    {1, "REG_SZ"},
    {2, "REG_EXPAND_SZ"},
    {3, "REG_BINARY"},
    {4, "REG_DWORD"},
    {5, "REG_DWORD_BIG_ENDIAN"},
    {6, "REG_LINK"},
    {7, "REG_MULTI_SZ"},
    {8, "REG_RESOURCE_LIST"},
    {9, "REG_FULL_RESOURCE_DESCRIPTOR"},
    {10, "REG_RESOURCE_REQUIREMENTS_LIST"},
    {11, "REG_QWORD"},
}};

std::string TypeToText(DWORD type) {
  for (const auto& t : kTypeNames) {
    if (t.type == type) return std::string(t.name);
  }
  return std::to_string(type);
}

// Names must match in exact case. Other text has to be a decimal number that fits 32 bits and is
// used up entirely, so "12" is accepted and "12x" is not.
bool TextToType(std::string_view text, DWORD& type) {
  for (const auto& t : kTypeNames) {
    if (t.name == text) {
      type = t.type;
      return true;
    }
  }
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), type);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string Escape(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '%') {
      out += "%25";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Decodes any two hex digits after a "%", not just the escapes the store writes: "%2E" gives 2 *
// 16 + 14 = 46, a dot. "%lock" and "%tmp-" fail because "l" and "t" are not hex digits, which
// keeps the store's own files out of listings.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    const int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Strings as the store keeps them: up to the first NUL.
std::string_view UpToNul(const std::uint8_t* data, std::size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  // An empty value may come with a null pointer, which memchr must not be given.
  const void* nul = size ? std::memchr(p, '\0', size) : nullptr;
  return {p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : size};
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    AppendLowerHex(out, data[i]);
    // One test covers both cases, so exactly 32 bytes end in one LF rather than two, and no bytes
    // give no line at all.
    if (i % 32 == 31 || i + 1 == size) out.push_back('\n');
  }
  return out;
}

// White space is skipped even between the two digits of a byte. An odd number of digits fails, and
// out may then hold the bytes decoded so far.
bool Unhex(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    const int d = HexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  return high < 0;
}

void AppendString(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

}  // namespace

// The empty name passes because it is the default value's name; code handling keys has to refuse
// it separately, as KeyNameOf does.
bool IsValidName(std::string_view name) {
  if (name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string KeyFolderName(std::string_view key_name) {
  std::string out = Escape(key_name);
  // Keep key folders apart from value files.
  if (EndsWithNoCase(out, kValueExtension)) {
    // Done after Escape, or the new "%" would itself be escaped. "a.val" becomes "a%2Eval"; only
    // the dot is replaced, so the case of the rest survives.
    out.replace(out.size() - kValueExtension.size(), 1, "%2E");
  }
  return out;
}

std::string ValueFileName(std::string_view value_name) {
  return Escape(value_name) + std::string(kValueExtension);
}

std::optional<std::string> KeyNameOf(std::string_view folder_name) {
  if (folder_name.empty() || folder_name == "." || folder_name == "..") return std::nullopt;
  auto name = Unescape(folder_name);
  // Checked again after decoding, since a folder called "%2E%2E" passes the first test but decodes
  // to "..".
  if (!name || name->empty() || !IsValidName(*name)) return std::nullopt;
  return name;
}

std::optional<std::string> ValueNameOf(std::string_view file_name) {
  if (!file_name.ends_with(kValueExtension)) return std::nullopt;
  // The file ".val" leaves an empty name here, which is valid and stands for the default value.
  auto name = Unescape(file_name.substr(0, file_name.size() - kValueExtension.size()));
  if (!name || !IsValidName(*name)) return std::nullopt;
  return name;
}

// Measured after escaping, where each "%" takes three bytes.
bool KeyNameFits(std::string_view key_name) { return KeyFolderName(key_name).size() <= kMaxFileName; }

bool ValueNameFits(std::string_view value_name) { return ValueFileName(value_name).size() <= kMaxFileName; }

std::string FormatValue(DWORD type, const std::uint8_t* data, std::size_t size) {
  const std::string name = TypeToText(type);
  std::vector<std::string> forms;  // text forms that may stand for the bytes
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    const std::string_view s = UpToNul(data, size);
    if (!HasLineBreak(s)) {
      // The terminated form is tried first. For the two bytes "ab" it parses to three bytes and is
      // rejected, so the unterminated form wins; "ab", NUL, "c" matches neither and goes to hex.
      forms.push_back(name + "\n" + std::string(s) + "\n");
      forms.push_back(name + std::string(kUnterminated) + "\n" + std::string(s) + "\n");
    }
  } else if (type == REG_MULTI_SZ) {
    std::string text = name + "\n";
    bool plain = true;
    for (const auto& item : MultiStringToVector(data, static_cast<DWORD>(size))) {
      plain = plain && !HasLineBreak(item);
      text += item;
      text.push_back('\n');
    }
    if (plain) forms.push_back(std::move(text));
  } else if (type == REG_DWORD && size == 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, data, 4);
    forms.push_back(name + "\n" + std::to_string(v) + "\n");
  }
  // A text form only where it gives back the very bytes written: bytes
  // after a string's NUL, an empty string inside a multi-string or more
  // bytes after its end would otherwise be lost.
  for (const std::string& form : forms) {
    DWORD parsed_type = 0;
    std::vector<std::uint8_t> parsed;
    // Sizes are compared first so that memcmp stays within both buffers, and it is skipped for
    // empty data, whose pointer may be null.
    if (ParseValue(form, parsed_type, parsed) && parsed.size() == size &&
        (size == 0 || std::memcmp(parsed.data(), data, size) == 0)) {
      return form;
    }
  }
  return name + " hex\n" + Hex(data, size);
}

// The marks are stripped from the end of the type line, " hex" before " unterminated", until only
// the type is left. On failure type and data may already have been changed.
bool ParseValue(std::string_view content, DWORD& type, std::vector<std::uint8_t>& data) {
  data.clear();
  const std::size_t lf = content.find('\n');
  std::string_view tag = content.substr(0, lf);
  const std::string_view body = lf == std::string_view::npos ? std::string_view() : content.substr(lf + 1);
  if (tag.ends_with('\r')) tag.remove_suffix(1);
  const bool hex = tag.ends_with(" hex");
  if (hex) tag.remove_suffix(4);
  const bool unterminated = tag.ends_with(kUnterminated);
  if (unterminated) tag.remove_suffix(kUnterminated.size());
  if (!TextToType(tag, type)) return false;
  // Hex is accepted for every type, including those known only by number; the text forms below
  // exist for just four.
  if (hex) return Unhex(body, data);
  if (unterminated && type != REG_SZ && type != REG_EXPAND_SZ) return false;

  // Text forms; a hand-edited file may end its lines with CR LF or not at all.
  const auto lines = SplitLines(body);
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      if (lines.size() > 1) return false;
      AppendString(data, lines.empty() ? std::string_view() : std::string_view(lines[0]));
      if (unterminated) data.pop_back();
      return true;
    case REG_MULTI_SZ:
      for (const auto& line : lines) {
        if (line.empty()) break;  // an empty string ends a multi-string
        AppendString(data, line);
      }
      // No strings give two NULs in total; "a" and "b" give a, NUL, b, NUL, NUL.
      if (data.empty()) data.push_back(0);
      data.push_back(0);
      return true;
    case REG_DWORD: {
      if (lines.size() != 1) return false;
      std::string_view digits = lines[0];
      while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
      std::uint32_t v = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      // A sign, stray characters or a number above 4294967295 makes the file count as damaged.
      if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return false;
      data.resize(4);
      std::memcpy(data.data(), &v, 4);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace orvel::platform::registry_file

namespace orvel::platform {

// The last string may lack its NUL: "a", NUL, "b" with size 3 still yields both strings. Null data
// yields none.
std::vector<std::string> MultiStringToVector(const void* data, DWORD size) {
  std::vector<std::string> out;
  const char* p = static_cast<const char*>(data);
  std::size_t i = 0;
  while (p != nullptr && i < size) {
    const void* nul = std::memchr(p + i, '\0', size - i);
    const std::size_t end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : size;
    if (end == i) break;  // the empty string ends the list
    out.emplace_back(p + i, end - i);
    i = end + 1;
  }
  return out;
}

std::vector<std::uint8_t> VectorToMultiString(const std::vector<std::string>& values) {
  std::vector<std::uint8_t> out;
  for (const auto& v : values) {
    // Cut at an embedded NUL, which would otherwise split one string into two entries.
    const std::string_view s = std::string_view(v).substr(0, v.find('\0'));
    if (s.empty()) continue;  // cannot be stored: it would end the list
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  if (out.empty()) out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace orvel::platform
