// The forwarding and automatic-reply forms of a mailbox: the mapping
// between the request's fields and the MailboxControl record, which
// common/mailbox_control reads and writes as zeb.ctl (with the forward
// address list send.txt) for every program. Each form writes the whole
// file, so saving one replaces what the other had written; a form turned
// off deletes zeb.ctl.
//
// Nothing is written when a value holds CR, LF or NUL, makes a line longer
// than the delivery agent reads whole, or the size is no byte count: the
// write is refused and the files stay as they were.
#pragma once

#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

// False when the request names no mailbox or a file could not be written
// (or, for the writers, a value was refused).
bool ReadForwardControl(CgiContext& ctx);
[[nodiscard]] bool WriteForwardControl(CgiContext& ctx);
bool ReadAutoReplyControl(CgiContext& ctx);
[[nodiscard]] bool WriteAutoReplyControl(CgiContext& ctx);

// The reply subject as zeb.ctl keeps it: plain ASCII as typed, anything
// else (Shift-JIS as the form posts it) as one ISO-2022-JP encoded word;
// and back.
std::string EncodeReplySubject(std::string_view subject);
std::string DecodeReplySubject(std::string_view stored);

}  // namespace orvel::usercgi
