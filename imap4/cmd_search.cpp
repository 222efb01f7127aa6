// SEARCH (and UID SEARCH): the messages of the session's view that satisfy
// the search keys, as sequence numbers (UIDs under UID), in one untagged
// SEARCH line. The folder stays locked while the messages are tested, and
// each message of the view is tested once, found by its UID whatever name
// its flags gave it meanwhile.
#include <filesystem>
#include <string>

#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/message_flags.h"
#include "imap4/message_walk.h"
#include "imap4/search_keys.h"
#include "imap4/search_match.h"

namespace orvel::imap4 {

namespace {

// The charsets a client may name, for the refusal of another.
constexpr const char* kCharsets = "US-ASCII UTF-8 SHIFT_JIS EUC-JP ISO-2022-JP";

}  // namespace

int Imap4Search(ClientContext& ctx) {
  if (ctx.state != kStateSelected) {
    ctx.reply = WrongStateReply(ctx);
    return 1;
  }
  SearchKey program;
  std::string error;
  switch (ParseSearchKeys(ctx.input, ctx.line.arguments_begin, ctx.line.arguments_end, program, &error)) {
    case SearchParseResult::kOk:
      break;
    case SearchParseResult::kTooComplex:
      ctx.reply = ctx.line.tag + " NO Excessively complex " + CommandWord(ctx) + " attribute list\r\n";
      return 1;
    case SearchParseResult::kBadCharset:
      ctx.reply = ctx.line.tag + " NO [BADCHARSET (" + kCharsets + ")] " + CommandWord(ctx) +
                  " charset not supported\r\n";
      return 1;
    case SearchParseResult::kBad:
      ctx.reply = ctx.line.tag + " BAD " + CommandWord(ctx) + " illegal argument (" + error + ")\r\n";
      return 1;
  }

  SearchOptions options;
  options.message_count = static_cast<std::uint32_t>(ctx.view.size());
  options.highest_uid = ctx.view.empty() ? 0 : ctx.view.back();
  options.access_type = Settings().search_access_type;
  options.local_time = Settings().search_local_time != 0;
  // BulkSearch holds one message at a time, up to the fixed size; without
  // it each key reads the file again.
  options.whole_limit = Settings().bulk_search != 0 ? kWholeMessageLimit : 0;

  std::string found;
  // Every message of the view, once, under the folder lock.
  const WalkResult walked =
      ctx.view.empty()
          ? WalkResult::kOk
          : WalkMessageSet(ctx, "1:*", FolderAccess::kRead, [&](NamedMessage& m) {
              SearchMessage message(m.number, m.uid, m.flags,
                                    std::filesystem::path(ctx.selected_folder) / m.name, options.whole_limit);
              if (SearchMatches(program, message, options)) {
                found += ' ';
                found += std::to_string(ctx.uid_mode ? m.uid : m.number);
              }
              return true;
            });
  bool connected = true;
  if (walked == WalkResult::kOk) {
    ctx.reply += "* SEARCH" + found + "\r\n";
    connected = put_reply(ctx, false) != 0;
  }
  return EndMessageCommand(ctx, walked, connected, true);
}

}  // namespace orvel::imap4
