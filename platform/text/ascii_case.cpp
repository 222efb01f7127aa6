/*
 * Compares, searches and orders text byte by byte after folding A-Z to a-z, independent of the
 * locale. The prefix, suffix and search functions all rest on EqualNoCase, and LessNoCase folds
 * the same way, so two texts are equal exactly when neither orders before the other.
 */
#include "platform/text/ascii_case.h"

namespace orvel::platform {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string LowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string UpperCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::size_t FindNoCase(std::string_view text, std::string_view searched) {
  // An empty search text is not found, unlike with std::string_view::find, whereas an empty prefix
  // or suffix matches any text.
  if (searched.empty() || searched.size() > text.size()) return std::string_view::npos;
  for (std::size_t start = 0; start + searched.size() <= text.size(); ++start)
    if (EqualNoCase(text.substr(start, searched.size()), searched)) return start;
  return std::string_view::npos;
}

bool ContainsNoCase(std::string_view text, std::string_view searched) {
  return FindNoCase(text, searched) != std::string_view::npos;
}

bool LessNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, bytes from 0x80 up sort after the ASCII ones whether or not char is
    // signed. Folding to lower case puts "_" (95) before "A" (compared as 97).
    const unsigned char ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const unsigned char cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

}  // namespace orvel::platform
