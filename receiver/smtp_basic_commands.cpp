/*
 * Answers RSET, HELP, NOOP, QUIT and unknown verbs from the session state and the received line.
 * RSET alone touches the transaction: it steps the state back, discards the envelope and tells the
 * milter. QUIT sets its state and reply but closes nothing itself. Replies that quote the line are
 * built before the line is emptied.
 */
#include <string>

#include "common/service/service_state.h"
#include "receiver/milter_client.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_handlers.h"
#include "receiver/smtp_session.h"
#include "receiver/smtp_transaction.h"

namespace orvel::receiver {

namespace {

// The line cut at its first CR, LF or backspace, for the quoting replies.
std::string_view CutAtControl(std::string_view line) {
  const std::size_t end = line.find_first_of("\r\n\b");
  return end == std::string_view::npos ? line : line.substr(0, end);
}

}  // namespace

// The switch picks the state to fall back to; a state it does not list stays as it is and still
// gets the 250.
int HandleRset(ClientContext& ctx) {
  switch (ctx.state) {
    case kStateEhlo:
    case kStateHelo:
      ctx.state = kStateGreeted;
      break;
    case kStateMail:
    case kStateNoRcpt:
      // A sender without recipients: the envelope goes, the number stays
      // for the next MAIL.
      DropSessionFile(ctx.work.rcp, ctx.temp_rcp_path);
      ctx.number_reuse = true;
      ctx.state = kStateGreeted;
      break;
    case kStateAuthCancelled:
      ctx.state = kStateEhlo;
      break;
    case kStateRcpt:
      ctx.recipient_count = 0;
      ctx.number_reuse = true;
      ctx.state = kStateHelo;
      break;
    default:
      break;
  }
  // Runs for every state; after RCPT this is the only place where the envelope is dropped.
  DropSessionFile(ctx.work.rcp, ctx.temp_rcp_path);
  DeleteWorkFile(ctx.reset_file);
  if (Settings().milter != 0) MilterAbort(ctx);
  SetReply(ctx, "250 2.0.0 Reset state\r\n");
  ctx.command_line.clear();
  return 1;
}

int HandleHelp(ClientContext& ctx) {
  // Six characters are the bare verb with CR LF, so "HELP\r\n" matches and "HELP MAIL\r\n" does
  // not.
  if (ctx.command_line.size() == 6) {
    SetReply(ctx, "500 5.5.2 Unknown or unimplemented command\r\n");
    common::DebugPrint("(%08x):HELP phase exit(3).\n", ctx.tag);
  } else {
    SetReply(ctx, UnknownCommandReply(CutAtControl(ctx.command_line)));
  }
  ctx.command_line.clear();
  return 1;
}

int HandleNoop(ClientContext& ctx) {
  if (ctx.command_line.size() == 6) {
    SetReply(ctx, "250 2.0.0  ok.\r\n");
  } else {
    SetReply(ctx, UnknownCommandReply(CutAtControl(ctx.command_line)));
  }
  ctx.command_line.clear();
  return 1;
}

int HandleQuit(ClientContext& ctx) {
  const std::string& line = ctx.command_line;
  // Accepts "QUIT\r\n" and "QUIT\n"; the size tests come first so that a short line is not read
  // past its end.
  const bool bare =
      (line.size() >= 6 && line[4] == '\r' && line[5] == '\n') || (line.size() >= 5 && line[4] == '\n');
  if (bare) {
    ctx.state = kStateQuit;
    SetReply(ctx, "221 2.0.0 " + ctx.local_name + " closing connection.\r\n");
  } else {
    SetReply(ctx, UnknownCommandReply(CutAtControl(line)));
  }
  ctx.command_line.clear();
  return 1;
}

int HandleUnknown(ClientContext& ctx) {
  SetReply(ctx, UnknownCommandReply(ctx.command_line));
  ctx.command_line.clear();
  return 1;
}

}  // namespace orvel::receiver
