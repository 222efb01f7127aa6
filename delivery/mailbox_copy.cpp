/*
 * Copies a spool message into a mailbox folder: the content goes into a nameless temporary, which
 * then gets its final name. Both steps and the look at an existing file use one descriptor of the
 * folder, so they stay in the same folder even if its path changes meanwhile. When the name is
 * taken, the expected plain text is built again from the spool message and compared, which tells a
 * repeated delivery from a clash. PlainContent and WriteContent must therefore agree on the text,
 * or a repeat would count as another message.
 */
#include "delivery/mailbox_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/scrambled_text.h"
#include "common/spool/spool_names.h"
#include "platform/files/atomic_file.h"
#include "platform/files/fd_write.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/files/unnamed_file.h"

namespace orvel::delivery {

using platform::WriteAll;

namespace {

// Mailbox message lines are scrambled in pieces of this many characters.
constexpr std::size_t kScramblePiece = 509;
constexpr std::size_t kChunk = std::size_t{64} * 1024;

using Fd = platform::UniqueFd;

// With a slash at the end, lstat and O_NOFOLLOW would follow a link instead of stopping at it, so
// "/mail/ann//" becomes "/mail/ann". A lone "/" stays.
std::string Folder(const std::string& folder) {
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The text of the copy when it has to be compared: the plain form, as the
// scrambled form unscrambles.
bool PlainContent(const std::filesystem::path& spool, const std::string& head, bool normalized,
                  std::string& out) {
  out = head;
  if (!normalized) {
    std::string body;
    if (!platform::ReadFile(spool, body)) return false;
    out += body;
    return true;
  }
  common::LinePieceReader reader(spool);
  if (!reader.is_open()) return false;
  std::string piece;
  while (reader.Next(kScramblePiece, piece)) {
    // Each piece gets its own CR LF, as in WriteContent, so a line of 1200 characters counts as
    // three lines on both sides of the comparison.
    out += common::StripLineEnd(piece);
    out += "\r\n";
  }
  // Next also ends the loop on a read error; without this check a text cut short would be compared
  // as if whole.
  return !reader.failed();
}

bool ReadAt(int dir, const std::string& name, std::string& out) {
  // A symbolic link under this name makes the open fail, and the caller then treats the name as
  // taken by another message.
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return false;
  out.clear();
  char buffer[kChunk];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Writes the copy's content into the open temporary.
bool WriteContent(int out, const std::filesystem::path& spool, int source_fd, const std::string& head,
                  bool scramble) {
  if (!scramble) {
    // Owns only a descriptor opened here; one passed in as source_fd stays open for the caller.
    Fd opened(source_fd >= 0 ? -1 : ::open(spool.c_str(), O_RDONLY | O_CLOEXEC));
    const int in = source_fd >= 0 ? source_fd : opened.get();
    if (in < 0 || !WriteAll(out, head)) return false;
    char buffer[kChunk];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(in, buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      at += n;
      if (!WriteAll(out, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
    }
  }
  common::LinePieceReader reader(spool);
  if (!reader.is_open()) return false;
  const unsigned char key = common::ScrambleKeyNow();
  // The marker and the key lead the copy as two unscrambled bytes, and one key serves all its
  // lines. The key is fetched anew for each copy, so two copies of one message may differ in their
  // bytes and are compared unscrambled.
  std::string text{static_cast<char>(common::kScrambleMarker), static_cast<char>(key)};
  if (!head.empty()) text += common::ScrambleLine(head, key);
  std::string piece;
  while (reader.Next(kScramblePiece, piece)) {
    std::string line(common::StripLineEnd(piece));
    line += "\r\n";
    text += common::ScrambleLine(line, key);
    // Lines are gathered to at least 64 KiB before a write; what remains after the loop goes out
    // in the return below, unless reading failed.
    if (text.size() >= kChunk) {
      if (!WriteAll(out, text)) return false;
      text.clear();
    }
  }
  return !reader.failed() && WriteAll(out, text);
}

}  // namespace

std::string XuidlLine(std::string_view mailbox_file_name) {
  return "X-UIDL: " + std::string(mailbox_file_name) + "\r\n";
}

std::string MailboxFileName(std::string_view envelope_name) {
  return common::WithExtension(envelope_name, common::kMessageExtension);
}

bool MailboxFolderUsable(const std::string& folder) {
  struct stat st {};
  return ::lstat(Folder(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CreateMailboxFolders(const std::string& folder) {
  const std::string path = Folder(folder);
  // The search starts at 1 to pass over the root's slash: "/var/mail/ann" makes "/var", then
  // "/var/mail", and the last folder after the loop. A folder that exists already just makes its
  // mkdir fail.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0777);
  ::mkdir(path.c_str(), 0777);
}

MailboxCopyResult WriteMailboxCopy(const std::filesystem::path& spool_message, const std::string& folder,
                                   const std::string& file_name, const MailboxCopyOptions& options,
                                   std::string* why) {
  auto fail = [&](const std::string& text) {
    if (why != nullptr) *why = text;
    return MailboxCopyResult::kFailed;
  };
  Fd dir(::open(Folder(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return fail("mailbox folder " + folder + ": " + std::strerror(errno));

  const std::string head = options.xuidl ? XuidlLine(file_name) : std::string();
  // Made without a name in the mailbox folder and linked in once whole.
  platform::UnnamedFile out;
  if (!out.CreateAt(dir.get())) return fail("mailbox folder " + folder + ": " + std::strerror(errno));
  if (!WriteContent(out.fd(), spool_message, options.source_fd, head, options.scramble)) {
    return fail("copy of " + spool_message.string() + " into " + folder + ": " + std::strerror(errno));
  }
  if (!out.PublishAt(dir.get(), file_name)) {
    // Saved at once, because later calls may change errno. EEXIST alone leads on to the
    // comparison; other errors fail here.
    const int publish_errno = errno;
    if (publish_errno != EEXIST) return fail(folder + file_name + ": " + std::strerror(publish_errno));
    // A file of that name is there: the same message delivered before is
    // kept as it is; another message is never replaced.
    std::string existing;
    std::string expected;
    if (ReadAt(dir.get(), file_name, existing) &&
        PlainContent(spool_message, head, options.scramble, expected)) {
      const std::string plain = options.scramble ? common::UnscrambleText(existing) : existing;
      if (plain == expected) return MailboxCopyResult::kAlreadyThere;
    }
    return fail(folder + file_name + " holds another message");
  }
  // The link on disk before the queue's copy is removed: not every file
  // system keeps its operations in order (a network one in particular).
  if (options.flush_folder && ::fsync(dir.get()) != 0 && errno != EINVAL) {
    return fail("mailbox folder " + folder + ": " + std::strerror(errno));
  }
  return MailboxCopyResult::kWritten;
}

}  // namespace orvel::delivery
