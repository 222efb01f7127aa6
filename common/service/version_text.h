// The version text a program file or a readme carries, found by a mark in
// its bytes: the control panel's About page and the web manager's
// component list read the installed files this way.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::common {

inline constexpr std::size_t kMaxVersionText = 127;

// The version a file carries, found by its mark, chosen by the file name
// without regard to case: "v4." for a readme, a NUL byte and "4." for the
// account manager and the control panel, "(4." for anything else. The text
// starts at "4." and ends at a NUL, ")", blank or any byte that is no
// printable ASCII (at most kMaxVersionText characters); after "(4." it must
// end at the ")" that closes the label, so bytes of machine code that hold
// the mark are passed over. Empty when the file cannot be read or holds no
// mark.
std::string ReadVersionText(const std::filesystem::path& file);
// The same search over bytes already read: the first mark followed by a
// hexadecimal digit whose text runs at least four bytes before a NUL.
std::string FindVersionText(std::string_view bytes, std::string_view mark);

}  // namespace orvel::common
