// Trace lines that local delivery, mailbox control and recipient
// resolution send both to the console (debug mode) and to the senderlog
// (while SenderlogEnabled is on).
#pragma once

namespace orvel::delivery {

void TraceBoth(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, to the senderlog also when only Sender2logEnabled is on (the
// SMTP client's failure lines).
void TraceBothAny(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvel::delivery
