// The SMTP client: hands one queued message to one remote server over one
// connection. SendGlbalMail connects (ConnectHost), runs the dialogue
// (SendMailMess: greeting, EHLO or HELO, STARTTLS, AUTH on gateway routes,
// MAIL, one RCPT for the current recipient and for every following
// recipient of the envelope that may share the connection, DATA with the
// message file, QUIT) and reports the outcome as a number and as the
// message's lists (delivery/marker_lists.h): ".$OK" holds the recipients
// the server accepted while the dialogue runs, ".$NG" the recipients not
// delivered. Retry and report decisions belong to the queue engine.
//
// Every failure text made here begins with "451" (connection, time-out,
// stop, overflow) or "551" (the lists), so the retry decision treats it as
// a server's reply. No credential, token or AUTH answer reaches a trace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "delivery/rcp_info.h"
#include "delivery/smtp_transport.h"

namespace orvel::delivery {

// One connection of the client: its transport, the text read past the
// last reply (kept for the next one), and the dialogue's clock.
struct SmtpConnection {
  SmtpTransport transport;
  std::string pending;
  std::string last_reply;     // for the traces of the next command
  std::string whole_reply;    // the last reply without the cut of `last_reply`
  std::string write_failure;  // the failure text of the last write that failed
  std::string tag;            // the message's base name, for traces
  std::uint64_t greeted = 0;  // file time of the greeting
  int connect_try = 0;        // connection attempts refused by the peer
  bool set_aside = false;     // local or list recipients met in the RCPT phase
};

// SendGlbalMail: 1 when every recipient of the dialogue was accepted and
// the message taken; 0 when no connection was made; -1 when local or list
// recipients met on a gateway connection wait in ".$NG" for a later pass;
// otherwise an SMTP reply code. Reads further recipient lines through
// rcp.mRcpStream and leaves the next unprocessed one in rcp.mTo and
// rcp.mDomain (rcp.mReadResult false when none is left).
int SendGlbalMail(RcpInfo& rcp);

// ConnectHost: the connected socket, or -1 (rcp.mAnswer then says why).
int ConnectHost(RcpInfo& rcp, SmtpConnection& connection);

// SendMailMess: the dialogue on a connected socket: 1, 0 or the code of
// the first refused RCPT.
int SendMailMess(SmtpConnection& connection, RcpInfo& rcp);

// ReadReply: 1 when the next reply's code is 200 to 399, else 0. A reply
// is read to its end whatever its length; `reply` (when given) receives its
// first 1,023 bytes, the text the traces show and the callers compare, or a
// failure text. connection.whole_reply keeps the reply whole (up to 64 KiB:
// the EHLO keywords of a long reply are found there).
int ReadReply(SmtpConnection& connection, std::string* reply);

// SendText: writes the whole text. False when the write failed.
bool SendText(SmtpConnection& connection, std::string_view text);

// Sends one command line (CR LF added), traced after the last reply; a
// `secret` line (an AUTH answer) is traced as "**********".
bool SendCommand(SmtpConnection& connection, std::string_view command, bool secret);

// AfterCutting: the current recipient goes to ".$NG" (created anew when
// nothing else is there) and the next one is read.
void AfterCutting(RcpInfo& rcp);

}  // namespace orvel::delivery
