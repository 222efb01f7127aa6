// The command reader of an IMAP session (RFC 3501): reads one command from
// a client connection, its lines joined and each literal's bytes put where
// its announcement "{n}" stood, within one limit and one time-out for the
// whole command. Unlike the SMTP and POP3 line reader, text that
// arrived behind the command is kept: it is the start of the next command
// (a client may pipeline commands), and the next call takes it first, so
// commands are answered in the order they came.
//
// A literal stays one piece of the command: its bytes may hold blanks,
// quotes, braces or line ends, and the command tells where each literal
// lies, so that nothing in it splits or ends the command.
//
// Sizes are checked before the continuation request is sent: an
// announcement whose size is no number (or more than 64 bits hold) ends
// the command as a bad one; a literal that would take the command past the
// limit ends the reading, and the server ends the connection. Over TLS
// every byte comes from data the handshake has already authenticated; after
// a STARTTLS the caller drops what the client sent behind it
// (DiscardPending), since it came before the handshake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/net_connection.h"
#include "common/net/record_deadline.h"

namespace orvel::common {

// One command as read.
struct ImapCommand {
  // The lines with the literals in place, ending with the last line end.
  std::string text;
  // Where each literal's bytes lie in `text`, in order.
  struct Literal {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  std::vector<Literal> literals;
  // The last line announced a literal whose size is no usable number: the
  // command ends with that line (announcement included) and is answered as
  // a bad one; nothing was requested from the client.
  bool bad_literal = false;
  // The whole command was already there behind the one before it.
  bool pipelined = false;

  // The literal that begins at `offset`, or nullptr.
  [[nodiscard]] const Literal* LiteralAt(std::size_t offset) const;
  // The literal that holds `offset`, or nullptr.
  [[nodiscard]] const Literal* LiteralHolding(std::size_t offset) const;
  void Clear();
};

struct ImapReaderLimits {
  std::size_t max_command = 4095;   // octets of a command, literals and line ends included
  std::size_t tls_chunk = 2048;     // at most this much per read over TLS
  int timeout_seconds = 0;          // for a whole command (or line); 0: no limit
  std::uint32_t min_data_rate = 0;  // bytes per second earning more time (0: none)
  IoDeadline cap;                   // a command must be complete by then (none: no cap)
  // Literals that the reader leaves announced, for the command's handler to
  // read as data (ReadData): asked at each announcement with the command as
  // read so far (its last line still holding the announcement) and where
  // the announcement's "{" stands. true ends the command there, the
  // announcement kept and nothing requested from the client. nullptr: none.
  bool (*leaves_literals)(const ImapCommand& so_far, std::size_t brace) = nullptr;
};

enum class ImapReadResult {
  kCommand,          // a command (or, for ReadLine, a line) was read
  kClosed,           // the peer closed the connection
  kTimeout,          // the command was not complete within the time-out
  kFailed,           // a read or the continuation request failed, or a command
                     // began with a zero byte
  kOverflow,         // the limit was reached before a line end
  kLiteralTooLarge,  // an announced literal would pass the limit
};

// What went wrong, for the session's trace.
struct ImapReadError {
  int error_number = 0;            // errno of a failed read or wait
  std::uint64_t literal_size = 0;  // kLiteralTooLarge: the announced size
  std::size_t length_so_far = 0;   // kLiteralTooLarge: the command before the literal
};

class ImapCommandReader {
 public:
  // Reads the next command. When a literal is announced within the limit,
  // `continuation` (e.g. "+ Ready for additional command text\r\n") is sent
  // at once and the literal's bytes are read.
  ImapReadResult ReadCommand(NetConnection& connection, ImapCommand& out, const ImapReaderLimits& limits,
                             std::string_view continuation, ImapReadError* error = nullptr);

  // Reads the `size` bytes of a literal that a command left announced
  // (leaves_literals): what the client sent ahead first, then from the
  // connection, handed to `sink` piece by piece (no piece larger than
  // kDataPiece), so memory stays bounded whatever the size. The data is
  // one record (record_deadline.h). kCommand when every byte was read.
  static constexpr std::size_t kDataPiece = std::size_t{64} * 1024;
  ImapReadResult ReadData(NetConnection& connection, std::uint64_t size, const ImapReaderLimits& limits,
                          const std::function<void(std::string_view)>& sink, ImapReadError* error = nullptr);

  // Reads one line as it is, without looking for literals (the client's
  // answers inside an AUTHENTICATE exchange). `line` ends with its line end.
  ImapReadResult ReadLine(NetConnection& connection, std::string& line, const ImapReaderLimits& limits,
                          ImapReadError* error = nullptr);

  // Text the client sent behind the last command, not read as a command yet.
  [[nodiscard]] bool HasPending() const { return !pending_.empty(); }
  // Forgets that text (after STARTTLS: it arrived before the handshake).
  void DiscardPending();

 private:
  // Makes sure a line feed is pending (reading more), without letting
  // `used` plus the pending text pass the limit.
  ImapReadResult FillLine(NetConnection& connection, std::size_t used, const ImapReaderLimits& limits,
                          RecordDeadline& deadline, ImapReadError* error);
  // Reads until at least `wanted` bytes are pending.
  ImapReadResult FillBytes(NetConnection& connection, std::size_t wanted, std::size_t used,
                           const ImapReaderLimits& limits, RecordDeadline& deadline, ImapReadError* error);
  ImapReadResult ReadMore(NetConnection& connection, std::size_t room, const ImapReaderLimits& limits,
                          RecordDeadline& deadline, ImapReadError* error);
  void ReleaseIdleBuffer();

  std::string pending_;
  bool read_since_command_ = false;
};

// The size of a literal announcement's text between "{" and "}": decimal
// digits only, at least one, and no more than 64 bits hold. false otherwise.
bool ParseLiteralSize(std::string_view digits, std::uint64_t& size);

}  // namespace orvel::common
