// The form of one level of a folder name as a client may give it (RFC
// 3501 5.1.3): printable US-ASCII, with "&" opening a run of modified
// BASE64 (UTF-16, "," for "/") closed by "-", and "&-" for "&" itself.
// Names are kept in this form on disk, so a name that is not in it (raw
// 8-bit bytes, a run that is not closed, a run that decodes to an odd
// number of bytes, to a lone surrogate, to printable US-ASCII or to a
// control character) would be
// a folder that no client can name back, and is refused. The wildcards
// "*" and "%" are refused too: LIST could not tell such a folder from a
// pattern.
#pragma once

#include <string_view>

namespace orvel::imap4 {

// True when `level` (one level: no "/" or "\") is a name a folder may
// bear.
bool IsModifiedUtf7Name(std::string_view level);

}  // namespace orvel::imap4
