/*
 * Streams a message line by line into its list copy, in two phases split by the first blank line.
 * In the header each line goes through the field reader, and lines of the list's own fields are
 * left out. The list's lines go in just before the blank line, and the body then passes through
 * untouched. Nothing takes the target name until the commit at the end, so a failed return leaves
 * no partial copy under it.
 */
#include "delivery/list_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/mailtext/header_reader.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/unique_fd.h"

namespace orvel::delivery {

namespace {

constexpr std::array<std::string_view, 4> kListFields = {"Sender", "Resent-Message-Id", "Resent-From",
                                                         "X-Unsub"};

bool IsListField(std::string_view name) {
  for (std::string_view field : kListFields)
    if (platform::NameEqualNoCase(name, field)) return true;
  return false;
}

bool IsBlankLine(std::string_view line) { return line == "\n" || line == "\r\n"; }

}  // namespace

std::string ListHeaderText(const ListHeaderLines& h, std::string_view eol) {
  const std::string request = h.list + "-request@" + h.domain;
  std::string text;
  text += "Sender: " + request;
  text += eol;
  text += "Resent-Message-Id: <" + h.message_id + ">";
  text += eol;
  text += "Resent-From: " + h.list + "@" + h.domain;
  text += eol;
  text += "X-Unsub: To leave, send text 'LEAVE' to <" + request + ">";
  text += eol;
  return text;
}

ListCopyResult WriteListCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                             const ListHeaderLines& h) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? ListCopyResult::kNoSource : ListCopyResult::kFailed;
  platform::UniqueFile in(::fdopen(fd, "rb"));
  // The stream owns the descriptor only once fdopen succeeds; until then it must be closed by
  // hand.
  if (!in) {
    ::close(fd);
    return ListCopyResult::kFailed;
  }
  platform::AtomicFile out;
  if (!out.Open(target)) return ListCopyResult::kFailed;

  char* buffer = nullptr;
  std::size_t capacity = 0;
  bool ok = true;
  bool ended = true;  // the last line written ended with its line end
  bool in_header = true;
  // Only the lines' kinds and fields are wanted; a line of no field is
  // copied and the header goes on.
  common::HeaderReader header(common::HeaderLimits{0, 0, false});
  std::string eol = "\r\n";
  ssize_t n;
  while (ok && (n = ::getline(&buffer, &capacity, in.get())) > 0) {
    const std::string_view line(buffer, static_cast<std::size_t>(n));
    if (!in_header) {
      ok = out.Write(line);
      continue;
    }
    if (IsBlankLine(line)) {
      in_header = false;
      // The blank line's own ending wins over that of the lines before it.
      eol = std::string(line);
      if (h.extend) ok = out.Write(ListHeaderText(h, eol));
      ok = ok && out.Write(line);
      continue;
    }
    ended = line.back() == '\n';
    if (ended) eol = line.size() >= 2 && line[line.size() - 2] == '\r' ? "\r\n" : "\n";
    // A folded field goes with the field it continues.
    header.Line(line);
    for (common::HeaderField done; header.Next(done);) {
    }
    // A continuation line keeps the name of its field, so a folded "Sender:" is dropped whole.
    if (!IsListField(header.current_name())) ok = out.Write(line);
  }
  // getline returns -1 at end of file and on a read error alike; without this check a cut-off
  // message would be committed as complete.
  const bool read_error = std::ferror(in.get()) != 0;
  std::free(buffer);
  if (read_error) return ListCopyResult::kFailed;
  // A message that is all header still gets the list's lines.
  if (ok && in_header && h.extend) ok = (ended || out.Write(eol)) && out.Write(ListHeaderText(h, eol));
  if (!ok || !out.Commit()) return ListCopyResult::kFailed;
  return ListCopyResult::kOk;
}

}  // namespace orvel::delivery
