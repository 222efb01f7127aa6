// MIME charset names to code pages, through one fixed table.
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// The code page of a charset name (compared without regard to ASCII case), 0
// for a name outside the table. For ISO-2022-KR the decoded text is made to
// begin with its designator ESC $ ) C, which is put in front when missing.
unsigned CharsetToCodePage(std::string_view charset, std::string& decoded);

}  // namespace orvel::common
