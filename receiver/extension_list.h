// The approval rule's list of attachment extensions: lines of up to 79
// characters; a line beginning with LF, CR, a blank or "'" is a comment.
// ".ext" counts that extension as an attachment, "~.ext" does not; "*"
// counts every extension and "~*" none, both without a final answer.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvel::receiver {

// CheckExtensionList: 1 when `extension` (beginning with ".") counts as an
// attachment. `final` tells whether a line named the extension itself (or
// the list path is empty, which counts every extension, finally).
int CheckExtensionList(const std::filesystem::path& list, std::string_view extension, int& final);

}  // namespace orvel::receiver
