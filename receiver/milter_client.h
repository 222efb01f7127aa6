// The milter stages of a session (filters listed in milter.ini). Each stage
// returns 1 to go on, 0 when a filter refuses (the stage then leaves the
// filter's reply in ctx.reply). Called only while MILTER is non-zero.
//
// The filters of a connection live in ctx.milter from MilterOpen to
// MilterClose. A verdict on a message (accept, discard, refuse) ends that
// filter's part in this message only; the next message of the connection
// is shown to it again. Only a verdict on the connection (accept or discard
// at CONNECT or HELO) drops a filter for the rest of the connection. A
// filter that breaks (no answer within its time-out, a closed or garbled
// connection) is dropped when its F= flag is empty; with "r" or "t" it
// refuses every later step of the connection ("552 5.7.1 ..." or
// "450 4.3.1 ... unconnected mail filter."), so that mail it was meant to
// check never passes unchecked.
#pragma once

#include <string_view>

#include "receiver/client_context.h"

namespace orvel::receiver {

// After accept: reads milter.ini, connects and negotiates with each filter.
// 0 when a filter with an F= flag cannot be reached: the connection is
// dropped without a greeting.
int MilterOpen(ClientContext& ctx);
// The connect stage.
int MilterConnect(ClientContext& ctx);
// At the end of HELO and EHLO.
int MilterHelo(ClientContext& ctx);
// A transaction ends before its message was shown whole (RSET): the
// filters that took part in it are told to forget it.
void MilterAbort(ClientContext& ctx);
// On every path that ends a connection: tells the filters and closes them.
void MilterClose(ClientContext& ctx);

// The macros of a step: `names` is the step's setting (names split at
// commas); known names for the step get their value, others are left out.
// `step` is the command letter ('C', 'H', 'M', 'R', 'E'); `recipient` is
// the recipient of a RCPT step.
std::vector<std::pair<std::string, std::string>> BuildMacros(const ClientContext& ctx, std::string_view names,
                                                             char step, std::string_view recipient = {});

// The reply a REPLYCODE text makes: a 4xx or 5xx code with its text, every
// line in the form "ddd-text" / "ddd text", CR LF at each line end, "%%"
// undone. False for a text that is no refusal (the step goes on).
bool MilterReplyCodeText(std::string_view text, std::string& reply);

}  // namespace orvel::receiver
