// ENVELOPE: the parsed header of a message (RFC 3501 section 7.4.2) from
// its header text: date, subject, the six address lists, In-Reply-To and
// Message-ID. Addresses are read as RFC 5322 writes them: a comma inside a
// quoted name or a comment does not end an address, groups become the
// group form; every string is a valid IMAP string.
#pragma once

#include <string>
#include <string_view>

namespace orvel::imap4 {

// "ENVELOPE (...)" of a header text (the header's lines; the empty line
// that ends it may be there or not).
std::string EnvelopeItem(std::string_view header);
// The envelope alone, "(...)", as BODYSTRUCTURE gives it for a
// message/rfc822 part.
std::string Envelope(std::string_view header);

// One address list, "(" addresses ")" or NIL.
std::string AddressList(std::string_view value);

}  // namespace orvel::imap4
