// STORE (and UID STORE): flags change by renaming the message file, one
// atomic rename per message, so a stopped service leaves each message
// under its old or its new name. The untagged FETCH reports the flags the
// new name holds: only what was stored, never a flag the store cannot
// keep. A read-only folder refuses STORE.
#include <string>
#include <string_view>

#include "imap4/imap4_session.h"
#include "imap4/message_flags.h"
#include "imap4/message_rename.h"
#include "imap4/message_walk.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

enum class StoreMode { kReplace, kAdd, kRemove };

struct StoreRequest {
  StoreMode mode = StoreMode::kReplace;
  bool silent = false;
  unsigned flags = 0;  // the listed flags the store can keep
};

// "FLAGS", "+FLAGS" or "-FLAGS", with ".SILENT", then a flag list in
// parentheses or flags separated by blanks.
bool ParseStore(std::string_view text, StoreRequest& request) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view item = text.substr(0, blank);
  std::string_view list = text.substr(blank + 1);
  if (!item.empty() && (item[0] == '+' || item[0] == '-')) {
    request.mode = item[0] == '+' ? StoreMode::kAdd : StoreMode::kRemove;
    item.remove_prefix(1);
  }
  if (platform::EqualNoCase(item, "FLAGS.SILENT")) {
    request.silent = true;
  } else if (!platform::EqualNoCase(item, "FLAGS")) {
    return false;
  }
  if (!list.empty() && list.front() == '(') {
    if (list.size() < 2 || list.back() != ')') return false;
    list = list.substr(1, list.size() - 2);
  }
  while (!list.empty()) {
    const std::size_t end = list.find(' ');
    const std::string_view word = list.substr(0, end);
    if (word.empty() || word.find_first_of("()") != std::string_view::npos) return false;
    request.flags |= FlagOfWord(word);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return true;
}

unsigned NewFlags(unsigned old, const StoreRequest& request) {
  switch (request.mode) {
    case StoreMode::kAdd:
      return old | request.flags;
    case StoreMode::kRemove:
      return old & ~request.flags;
    case StoreMode::kReplace:
      // Recent changes only when it is listed.
      return (old & kRecent) | request.flags;
  }
  return old;
}

}  // namespace

int Imap4Store(ClientContext& ctx) {
  if (ctx.state != kStateSelected) {
    ctx.reply = WrongStateReply(ctx);
    return 1;
  }
  const std::string arguments = ctx.line.arguments.value_or("");
  const std::size_t blank = arguments.find(' ');
  StoreRequest request;
  if (blank == std::string::npos || !ParseStore(std::string_view(arguments).substr(blank + 1), request)) {
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  if (ctx.read_only) {
    ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + " refused: the folder is read-only\r\n";
    return 1;
  }
  bool connected = true;
  bool renamed = false;
  const WalkResult walked = WalkMessageSet(
      ctx, std::string_view(arguments).substr(0, blank), FolderAccess::kWrite, [&](NamedMessage& m) {
        const unsigned old = FlagsOfName(m.name);
        const unsigned wanted = NewFlags(old, request);
        const bool changed = wanted != old && RenameWithFlags(ctx, m.name, wanted);
        if (changed) {
          renamed = true;
          platform::CrashPoint("store-after-rename");
        }
        const std::string flags = FlagsItem(FlagsOfName(m.name));
        if (!request.silent) {
          ctx.reply += "* " + std::to_string(m.number) + " FETCH (" + flags + " UID " +
                       std::to_string(m.uid) + ")\r\n";
          if (put_reply(ctx, false) == 0) connected = false;
        }
        if (changed) AnnounceFlagChange(ctx, m.uid, m.name, flags);
        return connected;
      });
  // The new names are on disk before the reply says so.
  if (renamed) platform::SyncFolder(ctx.selected_folder);
  return EndMessageCommand(ctx, walked, connected, true);
}

}  // namespace orvel::imap4
