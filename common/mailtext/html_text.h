// Text placed in HTML (list archive indexes, approval mails): the
// characters that would end a text or an attribute value are written as
// entities.
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// "&", "<", ">" and '"' as "&amp;", "&lt;", "&gt;" and "&quot;".
std::string HtmlText(std::string_view text);

}  // namespace orvel::common
