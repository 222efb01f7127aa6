// FETCH (and UID FETCH): one untagged FETCH response per message of the
// set, the items in the order asked. Message text goes out as literals
// whose counts are the octets sent: the size of a section is known from
// the walk of the message before its first octet is queued, and octets
// are queued in blocks, so a message of any size is sent in bounded
// memory. A body section fetched without PEEK in a writable folder marks
// the message seen and no longer recent, before its items are written.
// The responses go to the session trace with their literals' announcements
// but without their octets, a block of lines at a time as they are queued.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/service/service_state.h"
#include "imap4/body_structure.h"
#include "imap4/envelope.h"
#include "imap4/fetch_items.h"
#include "imap4/fetch_message.h"
#include "imap4/header_fields.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/message_flags.h"
#include "imap4/message_rename.h"
#include "imap4/message_walk.h"

namespace orvel::imap4 {

namespace {

namespace fs = std::filesystem;

// Queued octets are handed to the output queue in blocks of this size.
constexpr std::size_t kQueueBlock = 65536;
// Selected header fields up to this size are picked out once and held
// until they are sent; a larger selection is picked out twice (count,
// then send).
constexpr std::size_t kHeldSelection = 1u << 20;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Moves ctx.reply to the output queue once it holds a block; message
// octets are never traced.
bool QueueBlock(ClientContext& ctx, bool force = false) {
  if (!force && ctx.reply.size() < kQueueBlock) return true;
  return put_reply(ctx, false, false) != 0;
}

// The message's text selected by `item`: [begin, end) of the text, and for
// header field lists the filter that picks lines out of it.
struct Selection {
  bool exists = false;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  const FetchItem* item = nullptr;
};

// Gives `sink` the selected octets (the header fields filtered).
bool ReadSelection(FetchMessage& message, const Selection& s, const FetchMessage::Sink& sink) {
  if (s.item->fields == FieldSelection::kAll) return message.Read(s.begin, s.end, sink);
  HeaderFieldFilter filter(s.item->field_names, s.item->fields == FieldSelection::kOthers);
  std::string out;
  const bool ok = message.Read(s.begin, s.end, [&](std::string_view piece) {
    out.clear();
    filter.Feed(piece, out);
    if (!out.empty()) sink(out);
  });
  out.clear();
  filter.Finish(out);
  if (!out.empty()) sink(out);
  return ok;
}

// One response as the trace shows it: the pieces composed in ctx.reply from
// `from` on are the response's own, the octets of literals are left out.
struct ResponseTrace {
  std::string shown;
  std::size_t from = 0;

  // The pieces composed since the last call join the trace.
  void Take(const std::string& reply) {
    if (from < reply.size()) shown.append(reply, from, std::string::npos);
    from = reply.size();
  }
};

// A literal of the selection, with the partial range applied.
bool WriteText(ClientContext& ctx, FetchMessage& message, const FetchItem& item, ResponseTrace& trace) {
  Selection s;
  s.item = &item;
  s.exists = common::SectionRange(message.Tree(), item.path, item.text, s.begin, s.end);
  ctx.reply += item.name;
  if (item.partial) ctx.reply += "<" + std::to_string(item.origin) + ">";
  // A part that is not there has no octets: the empty string.
  std::uint64_t length = s.exists ? s.end - s.begin : 0;
  // Header fields picked out: held when they are few, so that the header
  // is read once for both the count and the octets.
  std::string held;
  bool is_held = false;
  if (s.exists && item.fields != FieldSelection::kAll) {
    length = 0;
    is_held = true;
    ReadSelection(message, s, [&](std::string_view piece) {
      length += piece.size();
      if (held.size() + piece.size() > kHeldSelection) is_held = false;
      if (is_held) held.append(piece);
    });
    if (!is_held) held.clear();
  }
  const std::uint64_t skip = item.partial ? std::min(item.origin, length) : 0;
  const std::uint64_t send = item.partial ? std::min(item.count, length - skip) : length;
  if (send == 0) {
    ctx.reply += " \"\"";
    return true;
  }
  ctx.reply += " {" + std::to_string(send) + "}";
  // The announcement is traced, its line end and the octets are not.
  trace.Take(ctx.reply);
  ctx.reply += "\r\n";
  // Exactly `send` octets go out, whatever happens to the file meanwhile.
  std::uint64_t seen = 0;
  std::uint64_t sent = 0;
  bool ok = true;
  const FetchMessage::Sink queue = [&](std::string_view piece) {
    const std::uint64_t piece_begin = seen;
    seen += piece.size();
    if (seen <= skip || sent >= send) return;
    const std::uint64_t from = skip > piece_begin ? skip - piece_begin : 0;
    const std::uint64_t take = std::min<std::uint64_t>(piece.size() - from, send - sent);
    ctx.reply.append(piece.substr(from, take));
    sent += take;
    if (!QueueBlock(ctx)) ok = false;
  };
  if (is_held) {
    queue(held);
  } else {
    ReadSelection(message, s, queue);
  }
  if (sent < send) ctx.reply.append(send - sent, ' ');
  trace.from = ctx.reply.size();
  return ok;
}

// From the open message when it is open, so that the file is not looked
// up again.
std::string InternalDate(const fs::path& file, const FetchMessage& message) {
  std::time_t when = 0;
  if (const std::optional<std::time_t> modified = message.ModifiedTime()) {
    when = *modified;
  } else {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return "INTERNALDATE NIL";
    when = st.st_mtime;
  }
  std::tm local{};
  localtime_r(&when, &local);
  // The offset in effect at that moment, daylight saving included.
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = std::min(offset < 0 ? -offset : offset, 1439L);
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d %c%02ld%02ld", local.tm_mday,
                kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  common::DebugPrint("Time:%s\n", text);
  return std::string("INTERNALDATE \"") + text + "\"";
}

std::string Envelope(FetchMessage& message) { return EnvelopeItem(message.Tree().entities[0]); }

std::string BodyStructure(FetchMessage& message, bool extensible) {
  BodyStructureOptions options;
  options.extensible = extensible;
  options.disposition_parameters = Settings().fetch_disposition;
  return BodyStructureItem(message.Tree(), options);
}

bool NeedsFile(const std::vector<FetchItem>& items) {
  return std::any_of(items.begin(), items.end(), [](const FetchItem& item) {
    return item.kind != FetchKind::kUid && item.kind != FetchKind::kFlags;
  });
}

bool NeedsText(const std::vector<FetchItem>& items) {
  return std::any_of(items.begin(), items.end(), [](const FetchItem& item) {
    return item.kind == FetchKind::kText || item.kind == FetchKind::kSize ||
           item.kind == FetchKind::kEnvelope || item.kind == FetchKind::kBody ||
           item.kind == FetchKind::kBodyStructure;
  });
}

// One message's response; its line as the trace shows it is added to
// `traced`. false when the connection failed.
bool WriteMessage(ClientContext& ctx, const std::vector<FetchItem>& items, NamedMessage& m,
                  std::string& traced) {
  const bool marks_seen =
      !ctx.read_only && std::any_of(items.begin(), items.end(), [](const FetchItem& item) {
        return item.kind == FetchKind::kText && !item.peek;
      });
  bool flags_changed = false;
  if (marks_seen) {
    const unsigned seen = (m.flags & ~kRecent) | kSeen;
    flags_changed = seen != m.flags && RenameWithFlags(ctx, m.name, seen);
    if (flags_changed) m.flags = seen;
  }
  // Items of the name alone (UID, FLAGS) open nothing.
  std::optional<fs::path> file;
  std::optional<FetchMessage> message;
  if (NeedsFile(items)) {
    file.emplace(fs::path(ctx.selected_folder) / m.name);
    // One reader per message for the whole line. BulkFetch holds a message
    // whole (up to the fixed size); without it each item reads the open
    // file again.
    message.emplace(*file, Settings().bulk_fetch != 0 ? kWholeMessageLimit : 0, DescribedWalk());
    if (NeedsText(items)) message->Open();
  }

  const bool tracing = Imap4Tracing();
  ResponseTrace trace;
  trace.from = ctx.reply.size();
  ctx.reply += "* ";
  AppendNumber(ctx.reply, m.number);
  ctx.reply += " FETCH (";
  bool flags_written = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const FetchItem& item = items[i];
    if (i != 0) ctx.reply += ' ';
    switch (item.kind) {
      case FetchKind::kUid:
        ctx.reply += "UID ";
        AppendNumber(ctx.reply, m.uid);
        break;
      case FetchKind::kFlags:
        AppendFlagsItem(ctx.reply, m.flags);
        flags_written = true;
        break;
      case FetchKind::kInternalDate:
        ctx.reply += InternalDate(*file, *message);
        break;
      case FetchKind::kSize:
        ctx.reply += "RFC822.SIZE " + std::to_string(message->Tree().size());
        break;
      case FetchKind::kEnvelope:
        ctx.reply += Envelope(*message);
        break;
      case FetchKind::kBody:
      case FetchKind::kBodyStructure:
        ctx.reply += BodyStructure(*message, item.kind == FetchKind::kBodyStructure);
        break;
      case FetchKind::kText:
        if (!WriteText(ctx, *message, item, trace)) return false;
        break;
    }
  }
  // A change the client did not ask to see is told all the same.
  if (flags_changed && !flags_written) {
    ctx.reply += ' ';
    AppendFlagsItem(ctx.reply, m.flags);
  }
  ctx.reply += ")\r\n";
  if (tracing) {
    trace.Take(ctx.reply);
    traced += trace.shown;
    if (traced.size() >= kQueueBlock) {
      TraceSent(ctx, traced);
      traced.clear();
    }
  }
  if (flags_changed) AnnounceFlagChange(ctx, m.uid, m.name, FlagsItem(m.flags));
  return QueueBlock(ctx);
}

}  // namespace

int Imap4Fetch(ClientContext& ctx) {
  if (ctx.state != kStateSelected) {
    ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + " invalid command\r\n";
    return 1;
  }
  const std::string arguments = ctx.line.arguments.value_or("");
  const std::size_t blank = arguments.find(' ');
  if (blank == std::string::npos) {
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  std::vector<FetchItem> items;
  switch (ParseFetchItems(std::string_view(arguments).substr(blank + 1), ctx.uid_mode, items)) {
    case ItemsResult::kOk:
      break;
    case ItemsResult::kTooMany:
      ctx.reply = ctx.line.tag + " NO Excessively complex " + CommandWord(ctx) + " attribute list\r\n";
      return 1;
    case ItemsResult::kBad:
      ctx.reply = IllegalArgumentReply(ctx);
      return 1;
  }
  bool connected = true;
  std::string traced;
  // A body fetched without PEEK marks its message seen: the folder is then
  // held alone.
  const bool marks_seen =
      !ctx.read_only && std::any_of(items.begin(), items.end(), [](const FetchItem& item) {
        return item.kind == FetchKind::kText && !item.peek;
      });
  const WalkResult walked =
      WalkMessageSet(ctx, std::string_view(arguments).substr(0, blank),
                     marks_seen ? FolderAccess::kWrite : FolderAccess::kRead, [&](NamedMessage& m) {
                       connected = WriteMessage(ctx, items, m, traced);
                       return connected;
                     });
  // The responses still composed go to the output queue before the end.
  if (connected && !ctx.reply.empty()) connected = QueueBlock(ctx, true);
  // The responses were traced as composed, without the message octets.
  if (!traced.empty()) TraceSent(ctx, traced);
  return EndMessageCommand(ctx, walked, connected, false);
}

}  // namespace orvel::imap4
