// STATUS: the counts of any folder, without disturbing what the selected
// folder reports afterwards.
#include <string>
#include <vector>

#include "imap4/folder_name.h"
#include "imap4/folder_store.h"
#include "imap4/imap4_session.h"
#include "platform/files/folder_lookup.h"

namespace orvel::imap4 {

namespace {

// The items in the order of the reply, whatever their order in the request.
enum StatusItem : unsigned {
  kMessages = 1,
  kRecent = 2,
  kUidNext = 4,
  kUidValidity = 8,
  kUnseen = 16,
};

struct ItemWord {
  std::string_view word;
  StatusItem item;
};

constexpr ItemWord kItems[] = {
    {"MESSAGES", kMessages},       {"RECENT", kRecent}, {"UIDNEXT", kUidNext},
    {"UIDVALIDITY", kUidValidity}, {"UNSEEN", kUnseen},
};

// The items of "(word word ...)"; false for a word that names no item or a
// list that is not closed.
bool ReadItems(ArgumentReader& args, unsigned& items) {
  items = 0;
  std::string word;
  bool open = false;
  bool closed = false;
  while (!closed && args.ReadString(word)) {
    std::string_view w = word;
    if (!open) {
      if (!w.starts_with('(')) return false;
      open = true;
      w.remove_prefix(1);
    }
    if (w.ends_with(')')) {
      closed = true;
      w.remove_suffix(1);
    }
    if (w.empty()) continue;
    bool known = false;
    for (const ItemWord& item : kItems) {
      if (platform::NameEqualNoCase(w, item.word)) {
        items |= item.item;
        known = true;
      }
    }
    if (!known) return false;
  }
  return closed && args.AtEnd();
}

// The folder name as the reply shows it: as the client wrote an atom or a
// quoted string, a literal as a quoted string.
std::string ShownName(const std::string& value, const std::string& raw) {
  if (!raw.empty() && (raw.front() == '"' || raw == value)) return raw;
  return QuotedString(value);
}

}  // namespace

int Imap4Status(ClientContext& ctx) {
  ArgumentReader args(ctx.input, ctx.line);
  std::string name;
  std::string raw;
  unsigned items = 0;
  if (!args.ReadString(name, &raw) || args.AtEnd()) {
    ctx.reply = ctx.line.tag + " BAD illegal argument.(STATUS)\r\n";
    return 1;
  }
  if (!ReadItems(args, items)) {
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  ResolvedFolder folder;
  if (!ResolveFolderName(ctx, name, FolderCommand::kStatus, folder)) {
    ctx.reply = ctx.line.tag + " NO No such mailbox\r\n";
    return 1;
  }

  // The look goes into a status of its own: nothing of the selected folder
  // changes.
  FolderStatus look;
  if (!CheckSelectFolder(ctx, folder.path, look)) {
    ctx.reply = ctx.line.tag + " NO No such mailbox\r\n";
    return 1;
  }
  std::shared_ptr<const FolderTable> table;
  if (const FolderLockResult looked = GetMSGFlags(ctx, folder.path, IsInboxName(name), look, table);
      looked != FolderLockResult::kHeld) {
    RefuseForLock(ctx, looked);
    return 1;
  }
  const std::uint32_t values[] = {look.exists, look.recent, look.uid_next, look.uid_validity, look.unseen};
  std::string line = "* " + CommandWord(ctx) + " " + ShownName(name, raw) + " (";
  bool first = true;
  for (std::size_t i = 0; i < std::size(kItems); ++i) {
    if ((items & kItems[i].item) == 0) continue;
    if (!first) line += ' ';
    first = false;
    line += std::string(kItems[i].word) + " " + std::to_string(values[i]);
  }
  line += ")\r\n";
  ctx.reply = line + CompletedReply(ctx);
  return 1;
}

}  // namespace orvel::imap4
