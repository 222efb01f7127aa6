// The message text after DATA: read chunk by chunk and appended to the
// temp message file exactly as it arrives, up to and including the
// terminating line. Every byte is stored alike (a NUL too), so the file never
// depends on how the reads split the text. The text ends at the first "\r\n.\r\n" of the byte
// stream, also when it is split across reads, or at once when it begins
// with ".\r\n". Bytes after the terminating line in the same read are
// dropped. Dot-stuffed lines are kept as received.
//
// MailInMaxSize is enforced while reading: once the message file would
// grow past it, nothing more is stored (size_exceeded is set) and the text
// is read on to its end, so that the end of data can refuse it.
#pragma once

#include <string_view>

#include "receiver/client_context.h"

namespace orvel::receiver {

// Prepares the DATA-phase fields for a new text (the running count, the
// end watch, the size of the message file so far). ReceiveMessageText
// calls it; DATA sets the still-writing flag.
void BeginMessageText(ClientContext& ctx);

// ReceiveMessageText: the body loop. 1 when the terminating line arrived;
// 0 when the client closed the connection, a read failed, or the text did
// not come in time (Timeout, then MinDataRate: the time-out reply is sent).
int ReceiveMessageText(ClientContext& ctx);

// StoreMessageChunk: appends a chunk (up to the terminating line) to the
// message file while the still-writing flag is set, and watches for the
// terminating line (ctx.message_complete). A file that cannot be opened or
// written clears the disk-ok flag; reading goes on.
void StoreMessageChunk(ClientContext& ctx, std::string_view chunk);

}  // namespace orvel::receiver
