// BODY and BODYSTRUCTURE (RFC 3501 section 7.4.2): the MIME structure of a
// message as a parenthesised list, numbered as the MIME part walker numbers
// the parts that BODY[section] fetches. Every string in it is a valid IMAP
// string; every multipart is closed, also when the description stops at its
// record limit; a message/rfc822 part carries its message's envelope, body
// and line count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/mailtext/mime_parts.h"

namespace orvel::imap4 {

// At most this many parts are described; the parts beyond are left out
// (the first part of a multipart and the message of a message/rfc822 part
// are always described, so every list stays well formed).
inline constexpr std::size_t kMaxDescribedParts = 150;

struct BodyStructureOptions {
  bool extensible = true;  // BODYSTRUCTURE; false: BODY
  // FetchDisposition: 0 keeps only the filename of a disposition; any
  // other value keeps every parameter, the filename last.
  unsigned disposition_parameters = 0;
};

// The walk a FETCH makes of a message: it keeps the header fields that
// BODY, BODYSTRUCTURE and ENVELOPE describe, so that describing a message
// never reads its text again.
common::MimeLimits DescribedWalk(common::MimeLimits limits = {});

// The item ("BODYSTRUCTURE (...)" or "BODY (...)") of the message whose
// structure `tree` was walked with DescribedWalk.
std::string BodyStructureItem(const common::MimeTree& tree, const BodyStructureOptions& options);

}  // namespace orvel::imap4
