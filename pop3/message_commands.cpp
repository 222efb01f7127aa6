// The TRANSACTION-state commands: STAT, LIST, UIDL, RETR, TOP, DELE, RSET
// and LAST, on the session's listing (the dispatcher runs them in that
// state only).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/fd_write.h"
#include "pop3/command_parse.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

namespace {

// Each handler parses ctx.command_line, works on the listing in ctx.directory and leaves its
// answer in ctx.reply, which the dispatcher sends after the handler returns. RETR and TOP instead
// pass their "+OK" line and an open reader to TransFile, then empty ctx.reply so that the
// dispatcher sends nothing more. A null directory is answered as an empty mailbox. DELE and RSET
// change marks in the listing and leave the message files alone until QUIT commits them. The
// return value is 1 to go on and 0 when a transfer broke off.
constexpr std::size_t kUniqueIdLength = 70;
constexpr const char* kNoSuchMessage = "-ERR command doesn't exist.\r\n";
constexpr const char* kEmptyMailbox = "-ERR no such message, only 0 messages in mailbox\r\n";
constexpr const char* kGeneralFailure = "-ERR General failure on server\r\n";

// The id is derived from the file name, so it stays the same across sessions for as long as the
// file keeps its name. POP3 allows an id at most 70 characters.
std::string UniqueId(const MailboxEntry& entry) {
  return entry.file_name.substr(0, std::min(entry.file_name.size(), kUniqueIdLength));
}

// The TOP work file: the extract, written under a name of its own and
// renamed to Top.dat, so that a session reads its own extract even when
// another one (PassOverlapCheck) writes the same folder's Top.dat.
bool OpenTopExtract(ClientContext& ctx, const MailboxEntry& entry, long lines, MessageReader& out) {
  const std::string& folder = ctx.directory->base_dir;
  MessageReader source;
  if (!source.Open(folder + entry.file_name)) return false;
  std::filesystem::path temp;
  // The temporary file is created in the folder that will hold Top.dat, so the later rename stays
  // within one file system and replaces the old file in one step.
  const int fd = platform::CreateExclusiveTemp(folder, temp, "Top.dat.", 0600);
  if (fd < 0) return false;
  TopExtractor extractor(lines);
  std::vector<char> block(65536);
  std::string text;
  bool ok = true;
  for (;;) {
    const long got = source.Read(block.data(), block.size());
    if (got < 0) {
      ok = false;
      break;
    }
    text.clear();
    bool more = true;
    // A read of zero bytes is the end of the message. Finish then brings out a last line that had
    // no line end, which Feed is still holding.
    if (got == 0) {
      extractor.Finish(text);
    } else {
      more = extractor.Feed(std::string_view(block.data(), static_cast<std::size_t>(got)), text);
    }
    // Written before the loop's exits are tested: the Feed that returns false has usually also put
    // the extract's final lines into text.
    if (ok) ok = platform::WriteAll(fd, text);
    // Once the extractor has enough, the rest of the message is not read. With a line count of 0
    // that is the block holding the empty line after the header.
    if (!ok || got == 0 || !more) break;
  }
  ::close(fd);
  // Read through a descriptor of its own, opened before the rename: the
  // name may be taken over by another session's extract at any time.
  const int read_fd = ok ? ::open(temp.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  std::error_code ec;
  if (read_fd >= 0) std::filesystem::rename(temp, std::filesystem::path(folder) / "Top.dat", ec);
  // A failed read or write arrives here too, as read_fd -1, so every failure past the creation of
  // the work file removes it.
  if (read_fd < 0 || ec) {
    if (read_fd >= 0) ::close(read_fd);
    std::filesystem::remove(temp, ec);
    return false;
  }
  Pop3Trace(ctx.tag, "OpenMailHeader = " + folder + "Top.dat");
  // The descriptor is not closed here: the reader takes it over, already positioned at the start
  // of the extract.
  out.AdoptPlain(read_fd);
  return true;
}

}  // namespace

int Pop3Stat(ClientContext& ctx) {
  if (HasArgument(ctx.command_line)) {
    ctx.reply = "-ERR too many arguments for the " + ctx.verb + " command\r\n";
  } else {
    const MailDirectory* dir = ctx.directory.get();
    ctx.reply = "+OK " + std::to_string(dir ? dir->remaining_count : 0) + " " +
                std::to_string(dir ? dir->remaining_octets : 0) + "\r\n";
  }
  RefreshMailLock(ctx);
  return 1;
}

int Pop3List(ClientContext& ctx) {
  MailDirectory* dir = ctx.directory.get();
  // The verb and one blank take five characters, so a number needs a sixth. "LIST" and "LIST "
  // give the whole listing, while "LIST 3" has its digit at offset 5.
  if (ctx.command_line.size() < 6) {
    std::string reply = "+OK " + std::to_string(dir ? dir->remaining_count : 0) + " messages (" +
                        std::to_string(dir ? dir->remaining_octets : 0) + " octets)\r\n";
    if (dir != nullptr) {
      Pop3Trace(ctx.tag, "List cMessages=" + std::to_string(dir->count()));
      for (int i = 0; i < dir->count(); ++i) {
        const MailboxEntry& entry = dir->messages[static_cast<std::size_t>(i)];
        // Skipped entries keep their place in the numbering: with message 2 of 3 marked, the
        // client sees 1 and 3.
        if ((entry.flags & kEntryDeleted) != 0) continue;
        reply += std::to_string(i + 1) + " " + std::to_string(entry.size) + "\r\n";
      }
    }
    ctx.reply = reply + ".\r\n";
  } else if (dir == nullptr) {
    ctx.reply = kEmptyMailbox;
  } else {
    const long number = NumberAt(ctx.command_line, 5);
    const MailboxEntry* entry = dir->Entry(number);
    ctx.reply = entry == nullptr
                    ? std::string(kNoSuchMessage)
                    : "+OK " + std::to_string(number) + " " + std::to_string(entry->size) + "\r\n";
  }
  RefreshMailLock(ctx);
  return 1;
}

int Pop3Uidl(ClientContext& ctx) {
  MailDirectory* dir = ctx.directory.get();
  if (ctx.command_line.size() < 6) {
    std::string reply = "+OK unique-id listing follows\r\n";
    if (dir != nullptr) {
      Pop3Trace(ctx.tag, "Uidl cMessages=" + std::to_string(dir->count()));
      for (int i = 0; i < dir->count(); ++i) {
        const MailboxEntry& entry = dir->messages[static_cast<std::size_t>(i)];
        if ((entry.flags & kEntryDeleted) != 0) continue;
        reply += std::to_string(i + 1) + " " + UniqueId(entry) + "\r\n";
      }
    }
    ctx.reply = reply + ".\r\n";
  } else if (dir == nullptr) {
    ctx.reply = kEmptyMailbox;
  } else {
    const long number = NumberAt(ctx.command_line, 5);
    // The trace shows the zero-based index, so "UIDL 3" is traced as 2.
    Pop3Trace(ctx.tag, "Uidl SingleMessage=" + std::to_string(number - 1));
    const MailboxEntry* entry = dir->Entry(number);
    ctx.reply = entry == nullptr ? std::string(kNoSuchMessage)
                                 : "+OK " + std::to_string(number) + " " + UniqueId(*entry) + "\r\n";
  }
  RefreshMailLock(ctx);
  return 1;
}

int Pop3Retr(ClientContext& ctx) {
  MailDirectory* dir = ctx.directory.get();
  if (dir == nullptr) {
    // No listing (logon overlap): no message exists, and a "+OK" without
    // the message would leave the client waiting for it.
    ctx.reply = kEmptyMailbox;
    RefreshMailLock(ctx);
    return 1;
  }
  const long number = NumberAt(ctx.command_line, 5);
  const MailboxEntry* entry = dir->Entry(number);
  if (entry == nullptr) {
    ctx.reply = kNoSuchMessage;
    RefreshMailLock(ctx);
    return 1;
  }
  MessageReader reader;
  Pop3Trace(ctx.tag, "OpenMailMessage = [" + dir->base_dir + entry->file_name + "]");
  // The file is opened before any "+OK" goes out, so a message that cannot be read still gets a
  // proper "-ERR".
  if (!reader.Open(dir->base_dir + entry->file_name)) {
    ctx.reply = kGeneralFailure;
    RefreshMailLock(ctx);
    return 1;
  }
  // Kept zero-based, and set once the file is open: "RETR 3" stores 2, and LAST adds 1 to report
  // 3. A refused RETR leaves the value as it was.
  dir->last_retrieved = static_cast<int>(number - 1);
  ctx.reply = "+OK " + std::to_string(entry->size) + " octets\r\n";
  LogCommand(ctx, ctx.command_line);
  const bool sent = TransFile(ctx, ctx.reply, reader);
  ctx.reply.clear();
  // A transfer that broke off leaves the client inside the message: the
  // session cannot go on.
  return sent ? 1 : 0;
}

int Pop3Top(ClientContext& ctx) {
  MailDirectory* dir = ctx.directory.get();
  if (dir == nullptr) {
    ctx.reply = kEmptyMailbox;
    RefreshMailLock(ctx);
    return 1;
  }
  long number = 0;
  long lines = 0;
  TopArguments(ctx.command_line, number, lines);
  const MailboxEntry* entry = dir->Entry(number);
  if (entry == nullptr) {
    ctx.reply = kNoSuchMessage;
    RefreshMailLock(ctx);
    return 1;
  }
  MessageReader reader;
  // The whole extract is built before the reply, since an error found after "+OK" could no longer
  // be reported to the client.
  if (!OpenTopExtract(ctx, *entry, lines, reader)) {
    ctx.reply = kGeneralFailure;
    RefreshMailLock(ctx);
    return 1;
  }
  ctx.reply = "+OK\r\n";
  LogCommand(ctx, ctx.command_line);
  const bool sent = TransFile(ctx, ctx.reply, reader);
  ctx.reply.clear();
  return sent ? 1 : 0;
}

int Pop3Dele(ClientContext& ctx) {
  MailDirectory* dir = ctx.directory.get();
  const long number = NumberAt(ctx.command_line, 5);
  // A missing listing and a number that MarkDeleted refuses get the same answer.
  ctx.reply = (dir != nullptr && MarkDeleted(*dir, number)) ? "+OK\r\n" : kNoSuchMessage;
  RefreshMailLock(ctx);
  return 1;
}

int Pop3Rset(ClientContext& ctx) {
  // Without a listing there are no marks to clear, and the command still succeeds.
  if (ctx.directory) ResetMarks(*ctx.directory);
  ctx.reply = "+OK\r\n";
  RefreshMailLock(ctx);
  return 1;
}

int Pop3Last(ClientContext& ctx) {
  if (HasArgument(ctx.command_line)) {
    ctx.reply = "-ERR too many arguments for the " + ctx.verb + " command\r\n";
  } else {
    const int last = ctx.directory ? ctx.directory->last_retrieved + 1 : 0;
    ctx.reply = "+OK " + std::to_string(last) + "\r\n";
  }
  RefreshMailLock(ctx);
  return 1;
}

}  // namespace orvel::pop3
