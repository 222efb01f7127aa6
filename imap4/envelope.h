// ENVELOPE: the parsed header of a message (RFC 3501 section 7.4.2) from
// its header text: date, subject, the six address lists, In-Reply-To and
// Message-ID. Addresses are read as RFC 5322 writes them: a comma inside a
// quoted name or a comment does not end an address, groups become the
// group form; every string is a valid IMAP string.
#pragma once

#include <string>
#include <string_view>

#include "common/mailtext/mime_parts.h"

namespace orvel::imap4 {

// The header fields an envelope is made of (names in lower case), which
// the walk of a message keeps for it.
bool IsEnvelopeField(std::string_view lower_name);

// "ENVELOPE (...)" of a walked message (the whole one, or the message of
// a message/rfc822 part), from its kept fields.
std::string EnvelopeItem(const common::MimeEntity& message);
// The envelope alone, "(...)", as BODYSTRUCTURE gives it for a
// message/rfc822 part.
std::string Envelope(const common::MimeEntity& message);

// The same from a header text (the header's lines; the empty line that
// ends it may be there or not).
std::string EnvelopeItem(std::string_view header);
std::string Envelope(std::string_view header);

// One address list, "(" addresses ")" or NIL.
std::string AddressList(std::string_view value);

}  // namespace orvel::imap4
