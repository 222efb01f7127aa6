/*
 * Reads IMAP commands, bulk data and single lines from a connection through one buffer, pending_.
 * ReadMore adds what the connection gives, FillLine and FillBytes repeat that until a line or a
 * byte count is there, and ReadCommand, ReadData and ReadLine take their share from the front, so
 * what a client sent ahead stays for the next call. ReadCommand joins lines and literals into one
 * text and records where each literal lies. The helpers also return kCommand for success.
 */
#include "common/net/imap_command_reader.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace orvel::common {

namespace {

RecordLimits Record(const ImapReaderLimits& limits) {
  return {limits.timeout_seconds, limits.min_data_rate, limits.cap};
}

}  // namespace

const ImapCommand::Literal* ImapCommand::LiteralAt(std::size_t offset) const {
  for (const Literal& literal : literals) {
    // Literals are recorded in the order of their offsets, so the search can stop at the first one
    // beyond offset.
    if (literal.offset == offset) return &literal;
    if (literal.offset > offset) break;
  }
  return nullptr;
}

const ImapCommand::Literal* ImapCommand::LiteralHolding(std::size_t offset) const {
  for (const Literal& literal : literals) {
    // The range is half open: a literal of size 5 at offset 9 holds 9 to 13, and an empty literal
    // holds nothing.
    if (offset >= literal.offset && offset < literal.offset + literal.size) return &literal;
    if (literal.offset > offset) break;
  }
  return nullptr;
}

void ImapCommand::Clear() {
  text.clear();
  literals.clear();
  bad_literal = false;
  pipelined = false;
}

bool ParseLiteralSize(std::string_view digits, std::uint64_t& size) {
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it happens. For the digit 6 the bound is (2^64 - 1 - 6) / 10 =
    // 1844674407370955160, so 1844674407370955161 followed by 6 is refused, while followed by 5 it
    // is the largest size accepted.
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  size = value;
  return true;
}

void ImapCommandReader::DiscardPending() {
  pending_.clear();
  ReleaseIdleBuffer();
}

void ImapCommandReader::ReleaseIdleBuffer() {
  // An idle session keeps no read room: most of them wait far longer than
  // they talk.
  if (pending_.empty()) pending_.shrink_to_fit();
}

ImapReadResult ImapCommandReader::ReadMore(NetConnection& connection, std::size_t room,
                                           const ImapReaderLimits& limits, RecordDeadline& deadline,
                                           ImapReadError* error) {
  const NetConnection::Wait wait = connection.WaitReadableUntil(deadline.Until());
  if (wait == NetConnection::Wait::kTimeout) {
    if (error != nullptr) error->error_number = ETIMEDOUT;
    return ImapReadResult::kTimeout;
  }
  if (wait == NetConnection::Wait::kFailed) {
    if (error != nullptr) error->error_number = errno;
    return ImapReadResult::kFailed;
  }
  if (connection.tls()) room = std::min(room, limits.tls_chunk);
  const std::size_t before = pending_.size();
  // The buffer grows first so that the read can go straight into it, and is cut back afterwards,
  // to its old size when nothing came.
  pending_.resize(before + room);
  // A failed read is sorted into timeout or failure by errno, so a stale ETIMEDOUT from an earlier
  // call must not remain.
  errno = 0;
  const long got = connection.ReadUntil(pending_.data() + before, room, deadline.Until());
  if (got <= 0) {
    pending_.resize(before);
    if (got == 0) return ImapReadResult::kClosed;
    const int number = errno;
    if (error != nullptr) error->error_number = number;
    return number == ETIMEDOUT ? ImapReadResult::kTimeout : ImapReadResult::kFailed;
  }
  pending_.resize(before + static_cast<std::size_t>(got));
  deadline.Credit(static_cast<std::size_t>(got));
  read_since_command_ = true;
  return ImapReadResult::kCommand;
}

ImapReadResult ImapCommandReader::FillLine(NetConnection& connection, std::size_t used,
                                           const ImapReaderLimits& limits, RecordDeadline& deadline,
                                           ImapReadError* error) {
  std::size_t searched = 0;
  while (pending_.find('\n', searched) == std::string::npos) {
    searched = pending_.size();
    // This also keeps the subtraction in the next call from wrapping: at least 1 byte of room is
    // left there.
    if (used + pending_.size() >= limits.max_command) return ImapReadResult::kOverflow;
    const ImapReadResult r =
        ReadMore(connection, limits.max_command - used - pending_.size(), limits, deadline, error);
    if (r != ImapReadResult::kCommand) return r;
  }
  return ImapReadResult::kCommand;
}

ImapReadResult ImapCommandReader::FillBytes(NetConnection& connection, std::size_t wanted, std::size_t used,
                                            const ImapReaderLimits& limits, RecordDeadline& deadline,
                                            ImapReadError* error) {
  while (pending_.size() < wanted) {
    // used + wanted stays within the limit, so there is always room.
    const ImapReadResult r =
        ReadMore(connection, limits.max_command - used - pending_.size(), limits, deadline, error);
    if (r != ImapReadResult::kCommand) return r;
  }
  return ImapReadResult::kCommand;
}

ImapReadResult ImapCommandReader::ReadCommand(NetConnection& connection, ImapCommand& out,
                                              const ImapReaderLimits& limits, std::string_view continuation,
                                              ImapReadError* error) {
  out.Clear();
  read_since_command_ = false;
  // One record for the whole command, literals included: a client that
  // sends a byte now and then cannot hold the session longer.
  RecordDeadline deadline(Record(limits));
  std::size_t line_start = 0;
  for (;;) {
    ImapReadResult r = FillLine(connection, out.text.size(), limits, deadline, error);
    if (r != ImapReadResult::kCommand) return r;
    if (line_start == 0 && pending_.front() == '\0') return ImapReadResult::kFailed;
    const std::size_t line_size = pending_.find('\n') + 1;
    // FillLine checks the limit only while the buffer holds no line feed; with a limit of 100 and
    // 80 bytes already in text, a buffered line of 30 is caught here.
    if (out.text.size() + line_size > limits.max_command) return ImapReadResult::kOverflow;
    out.text.append(pending_, 0, line_size);
    pending_.erase(0, line_size);

    // An announcement ends the line: "{", the size, "}", the line end. On
    // the first line it stands after the tag.
    std::size_t end = out.text.size() - 1;  // the line feed
    // For "a1 LOGIN {5}", CR LF, the line feed is at 13 and end becomes 12, just after the "}".
    // brace is 9 and the digits are the one character at 10. The text is cut to 9 bytes and the
    // literal recorded as offset 9, size 5, so the next line starts at 14.
    if (end > line_start && out.text[end - 1] == '\r') --end;
    if (end == line_start || out.text[end - 1] != '}') break;
    std::size_t search_from = line_start;
    if (line_start == 0) {
      const std::size_t blank = out.text.find(' ');
      if (blank == std::string::npos || blank >= end) break;
      search_from = blank + 1;
    }
    const std::size_t brace = out.text.rfind('{', end - 1);
    // rfind may run back into the tag or an earlier literal; a brace found there does not announce
    // anything on this line.
    if (brace == std::string::npos || brace < search_from) break;
    // When the hook claims the literal, its announcement stays in the text, no continuation is
    // sent and its bytes are not taken here.
    if (limits.leaves_literals != nullptr && limits.leaves_literals(out, brace)) break;
    std::uint64_t size = 0;
    if (!ParseLiteralSize(std::string_view(out.text).substr(brace + 1, end - 1 - brace - 1), size)) {
      out.bad_literal = true;
      break;
    }
    if (size > limits.max_command - brace) {
      if (error != nullptr) {
        error->literal_size = size;
        error->length_so_far = brace;
      }
      return ImapReadResult::kLiteralTooLarge;
    }
    const std::size_t literal_size = static_cast<std::size_t>(size);
    out.text.resize(brace);
    // The client may hold the literal back until it sees the continuation, so this goes out before
    // the wait for the bytes.
    if (!connection.Send(continuation)) {
      if (error != nullptr) error->error_number = errno;
      return ImapReadResult::kFailed;
    }
    r = FillBytes(connection, literal_size, brace, limits, deadline, error);
    if (r != ImapReadResult::kCommand) return r;
    out.literals.push_back({brace, literal_size});
    out.text.append(pending_, 0, literal_size);
    pending_.erase(0, literal_size);
    line_start = out.text.size();
  }
  // True when the whole command was already in pending_ and nothing had to be read from the
  // connection for it.
  out.pipelined = !read_since_command_;
  ReleaseIdleBuffer();
  return ImapReadResult::kCommand;
}

ImapReadResult ImapCommandReader::ReadData(NetConnection& connection, std::uint64_t size,
                                           const ImapReaderLimits& limits,
                                           const std::function<void(std::string_view)>& sink,
                                           ImapReadError* error) {
  RecordDeadline deadline(Record(limits));
  std::uint64_t left = size;
  while (left > 0) {
    if (pending_.empty()) {
      // Asks for no more than is left, so this read does not take in bytes that follow the data.
      const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(left, kDataPiece));
      const ImapReadResult r = ReadMore(connection, room, limits, deadline, error);
      if (r != ImapReadResult::kCommand) return r;
    }
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>({left, pending_.size(), kDataPiece}));
    // The view points into pending_, which is changed right after, so the sink must use or copy
    // the bytes before it returns.
    sink(std::string_view(pending_).substr(0, piece));
    pending_.erase(0, piece);
    left -= piece;
  }
  ReleaseIdleBuffer();
  return ImapReadResult::kCommand;
}

// Takes one line with its line feed and gives no meaning to a literal announcement in it; line
// stays empty unless the result is kCommand.
ImapReadResult ImapCommandReader::ReadLine(NetConnection& connection, std::string& line,
                                           const ImapReaderLimits& limits, ImapReadError* error) {
  line.clear();
  RecordDeadline deadline(Record(limits));
  const ImapReadResult r = FillLine(connection, 0, limits, deadline, error);
  if (r != ImapReadResult::kCommand) return r;
  if (pending_.front() == '\0') return ImapReadResult::kFailed;
  const std::size_t line_size = pending_.find('\n') + 1;
  if (line_size > limits.max_command) return ImapReadResult::kOverflow;
  line.assign(pending_, 0, line_size);
  pending_.erase(0, line_size);
  ReleaseIdleBuffer();
  return ImapReadResult::kCommand;
}

}  // namespace orvel::common
