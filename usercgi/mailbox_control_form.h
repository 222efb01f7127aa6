// The forwarding and automatic-reply forms of a mailbox: zeb.ctl (the
// delivery agent's per-mailbox control, read by delivery/mailbox_control)
// and the forward address list send.txt, read into the request's fields and
// written from them. Each form writes the whole file, so saving one replaces
// what the other had written; a form turned off deletes zeb.ctl.
//
// Nothing is written when a value holds CR, LF or NUL, or makes a line
// longer than the delivery agent reads whole (a value must never begin a
// line, or a section, of its own): the write is refused and the files stay
// as they were. Files are published whole with CR LF line ends.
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
