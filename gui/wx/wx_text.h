// Texts cross between the window-free core (UTF-8 std::string) and wx
// (wxString) only through these two functions.
#pragma once

#include <wx/string.h>

#include <string>
#include <string_view>

namespace orvel::gui::wx {

inline wxString Wx(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

inline std::string Utf8(const wxString& text) {
  const wxScopedCharBuffer buffer = text.utf8_str();
  return std::string(buffer.data(), buffer.length());
}

}  // namespace orvel::gui::wx
