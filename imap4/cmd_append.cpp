// APPEND: a message the client sends as a literal becomes a new message of
// a folder. The target is judged before the client is asked for the data;
// the data goes, dot-stuffed as the store keeps message text, straight into
// a temporary of the target folder, piece by piece, so memory stays the
// same whatever the message's size. Only once every octet is on disk does
// the message get its UID: the uid file moves on first, then the temporary
// takes the message's name without replacing anything. Whatever fails, the
// rest of the literal is read and dropped, so message text never reaches
// the command reader.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/mailbox/message_file_name.h"
#include "common/mailtext/client_text.h"
#include "common/mailtext/dot_stuffing.h"
#include "common/net/imap_command_reader.h"
#include "common/service/service_state.h"
#include "imap4/date_time_argument.h"
#include "imap4/folder_store.h"
#include "imap4/imap4_session.h"
#include "imap4/message_flags.h"
#include "imap4/message_target.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLiteralRequest = "+ Ready for literal data\r\n";

struct AppendRequest {
  std::string mailbox;
  unsigned flags = kRecent;  // a new message is recent
  std::optional<std::time_t> date;
  bool announced = false;  // the line ends with a literal's announcement
  std::uint64_t size = 0;
};

// The announcement "{n}" that ends the command's line, left for this
// handler to read; false when the line ends otherwise.
bool FindAnnouncement(const ClientContext& ctx, std::size_t& brace, std::uint64_t& size) {
  const std::string& text = ctx.input.text;
  const std::size_t end = ctx.line.arguments_end;
  const std::size_t after_literals =
      ctx.input.literals.empty() ? 0 : ctx.input.literals.back().offset + ctx.input.literals.back().size;
  if (end == 0 || end > text.size() || text[end - 1] != '}') return false;
  brace = text.rfind('{', end - 1);
  if (brace == std::string::npos || brace < after_literals || brace < ctx.line.arguments_begin) {
    return false;
  }
  return common::ParseLiteralSize(std::string_view(text).substr(brace + 1, end - brace - 2), size);
}

// mailbox [SP flag-list] [SP date-time] SP literal. false for anything else.
bool ParseAppend(const ClientContext& ctx, AppendRequest& request) {
  if (!ctx.line.arguments) return false;
  std::size_t brace = 0;
  if (!FindAnnouncement(ctx, brace, request.size)) return false;
  request.announced = true;
  // The announcement must stand alone, after a blank.
  if (brace == 0 || ctx.input.text[brace - 1] != ' ') return false;
  ArgumentReader args(ctx.input, ctx.line.arguments_begin, brace - 1);
  if (!args.ReadString(request.mailbox)) return false;
  std::vector<std::string> words;
  if (args.ReadList(words)) {
    // Flags the name cannot keep (keywords) are left out, as PERMANENTFLAGS
    // says; \Recent is the server's to set.
    for (const std::string& word : words) request.flags |= FlagOfWord(word) & ~kRecent;
  }
  if (args.NextIs('"')) {
    std::string text;
    std::time_t when = 0;
    if (!args.ReadString(text) || !ParseDateTimeArgument(text, when)) return false;
    request.date = when;
  }
  return args.AtEnd();
}

// Reads and drops the literal and the rest of its line. 1, or 0 when the
// connection ended.
int DropLiteral(ClientContext& ctx, std::uint64_t size) {
  if (get_literal_data(ctx, size, [](std::string_view) {}) == 0) return 0;
  return get_reply(ctx, false, "APPEND");
}

// A refusal before the literal was asked for. A client that sent the data
// without waiting for the request has it dropped, so that it is never read
// as commands.
int RefuseBeforeData(ClientContext& ctx, std::uint64_t size, std::string reply) {
  if (ctx.reader.HasPending() && DropLiteral(ctx, size) == 0) {
    ctx.end_session = true;
    return 1;
  }
  ctx.reply = std::move(reply);
  return 1;
}

// Reads the literal into `file`, dot-stuffed as the store keeps message
// text; after a failed write the rest is read and dropped. True when the
// whole message is on disk; otherwise the reply, or the session's end, is
// set.
bool ReceiveMessage(ClientContext& ctx, const AppendRequest& request, const ResolvedFolder& folder,
                    platform::AtomicFile& file) {
  common::StuffState stuffing;
  stuffing.lone_lf_ends_line = true;
  bool written = true;
  std::string piece;
  const int got = get_literal_data(ctx, request.size, [&](std::string_view data) {
    if (!written) return;  // read and dropped
    piece.clear();
    common::WriteStuffed(data, stuffing, piece);
    written = file.Write(piece);
  });
  // A client gone in the middle leaves nothing: the temporary goes with
  // `file`.
  if (got == 0 || get_reply(ctx, false, "APPEND") == 0) {
    ctx.end_session = true;
    return false;
  }
  // Behind the literal only the command's line end may follow (one message
  // per command).
  if (!common::WithoutLineEnd(ctx.answer).empty()) {
    ctx.reply = IllegalArgumentReply(ctx);
    return false;
  }
  if (request.date && written) written = file.SetModifiedTime(*request.date);
  if (!written) {
    common::DebugPrint("[%08x] APPEND: the message could not be written to %s\n", ctx.tag,
                       folder.path.c_str());
    ctx.reply = StoreFailedReply(ctx, "the message could not be stored");
    return false;
  }
  return true;
}

// Gives the message on disk its UID under the folder's lock: the uid file
// moves on first, then the temporary takes the message's name without
// replacing anything.
void PublishMessage(ClientContext& ctx, const AppendRequest& request, const ResolvedFolder& folder,
                    platform::AtomicFile& file) {
  FolderLock lock;
  std::uint32_t uid = 0;
  if (const FolderLockResult taken = lock.Take(folder.path, FolderAccess::kWrite, &ctx);
      taken != FolderLockResult::kHeld) {
    RefuseForLock(ctx, taken);
    return;
  }
  switch (ReserveNewUids(folder.path, 1, uid)) {
    case ReserveResult::kOk:
      break;
    case ReserveResult::kExhausted:
      ctx.reply = UidsExhaustedReply(ctx);
      return;
    case ReserveResult::kFailed:
      ctx.reply = StoreFailedReply(ctx, "the message could not be stored");
      return;
  }
  platform::CrashPoint("append-after-reserve");
  file.SetTarget(fs::path(folder.path) / NameWithFlags(common::NewMessageName(uid, "MSG"), request.flags));
  if (!file.Commit(false)) {
    ctx.reply = StoreFailedReply(ctx, "the message could not be stored");
    return;
  }
  platform::CrashPoint("append-after-publish");
  // The new message's UID (RFC 4315), so that a client that stored it
  // need not search for it.
  const std::uint32_t validity = FolderUidValidity(folder.path);
  CompleteNewMessages(
      ctx, folder.path, lock,
      validity == 0 ? std::string() : "APPENDUID " + std::to_string(validity) + " " + std::to_string(uid));
}

}  // namespace

int Imap4Append(ClientContext& ctx) {
  AppendRequest request;
  if (!ParseAppend(ctx, request)) {
    if (request.announced) return RefuseBeforeData(ctx, request.size, IllegalArgumentReply(ctx));
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  ResolvedFolder folder;
  const TargetState state = ResolveTargetFolder(ctx, request.mailbox, folder);
  if (state != TargetState::kWritable) {
    return RefuseBeforeData(ctx, request.size, TargetRefusal(ctx, state));
  }
  if (request.size == 0) {
    return RefuseBeforeData(ctx, request.size, StoreFailedReply(ctx, "the message is empty"));
  }
  if (!FolderHasUidsLeft(folder.path)) return RefuseBeforeData(ctx, request.size, UidsExhaustedReply(ctx));
  // The temporary's name is the store's: a crash leaves it to the clean-up
  // of the folder's next recovery, and no listing takes it for a message.
  platform::AtomicFile file;
  if (!file.Open(fs::path(folder.path) / "new")) {
    return RefuseBeforeData(ctx, request.size, StoreFailedReply(ctx, "the folder cannot be written"));
  }
  if (!ctx.reader.HasPending() && !SendText(ctx, kLiteralRequest)) {
    ctx.end_session = true;
    return 1;
  }
  if (!ReceiveMessage(ctx, request, folder, file)) return 1;
  platform::CrashPoint("append-after-data");
  PublishMessage(ctx, request, folder, file);
  return 1;
}

}  // namespace orvel::imap4
