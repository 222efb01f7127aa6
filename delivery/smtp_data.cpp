/*
 * Streams an open message file to the server as the text that follows DATA. SendData reads it in
 * pieces, passes them in order through one DataEncoder and sends the collected output in blocks.
 * The encoder keeps its state from piece to piece, so a line end or dot split between two reads is
 * treated like an unsplit one. Finish belongs only after the last piece: on a failed read it is
 * skipped, since an end line would make the server take a cut message as whole.
 */
#include "delivery/smtp_data.h"

#include <unistd.h>

#include <cerrno>

#include "delivery/agent_state.h"
#include "delivery/local_trace.h"
#include "delivery/smtp_client.h"

namespace orvel::delivery {

namespace {

constexpr std::size_t kTlsBlock = 2048;
constexpr std::size_t kPlainBlock = 16384;
constexpr std::size_t kReadPiece = 16384;

}  // namespace

// A return consumes the byte; a continue hands the same byte to the state just set. A CR or a dot
// at a line start is held back until the next byte settles it. So "a", a bare CR and ".b" go out
// as "a", CR LF and "..b", while "..b" after an LF passes unchanged.
void DataEncoder::Step(char c, std::string& out) {
  for (;;) {
    switch (state_) {
      case State::kEnded:
        return;
      case State::kCr:
        out += "\r\n";
        if (c == '\n') {
          state_ = State::kLineStart;
          return;
        }
        state_ = State::kLineStartAfterBareCr;
        continue;  // the byte after a bare CR begins a line
      case State::kLineStart:
        if (c == '.') {
          state_ = State::kDot;
          return;
        }
        state_ = State::kInLine;
        continue;
      case State::kLineStartAfterBareCr:
        // The client that sent the text doubled no dot here.
        if (c == '.') out += '.';
        state_ = State::kInLine;
        continue;
      case State::kDot:
        if (c == '\n') {
          out += ".\r\n";
          state_ = State::kEnded;
          return;
        }
        if (c == '\r') {
          state_ = State::kDotCr;
          return;
        }
        out += '.';
        state_ = State::kInLine;
        continue;
      case State::kDotCr:
        if (c == '\n') {
          out += ".\r\n";
          state_ = State::kEnded;
          return;
        }
        // "." and a bare CR: a line of its own that must not read as the end.
        out += "..\r\n";
        state_ = State::kLineStartAfterBareCr;
        continue;
      case State::kInLine:
        if (c == '\r') {
          state_ = State::kCr;
        } else if (c == '\n') {
          out += "\r\n";
          state_ = State::kLineStart;
        } else {
          out += c;
        }
        return;
    }
  }
}

bool DataEncoder::Add(std::string_view piece, std::string& out) {
  for (const char c : piece) {
    Step(c, out);
    if (state_ == State::kEnded) return false;
  }
  return true;
}

// The bytes still held back decide the ending: "a", with or without a final CR, gains one CR LF
// before the end line, and an empty file yields the end line alone.
void DataEncoder::Finish(std::string& out) {
  switch (state_) {
    case State::kEnded:
      return;
    case State::kDot:
    case State::kDotCr:
      break;  // a last line "." without its line end still ends the data
    case State::kInLine:
    case State::kCr:
      out += "\r\n";
      break;
    case State::kLineStart:
    case State::kLineStartAfterBareCr:
      break;
  }
  out += ".\r\n";
  state_ = State::kEnded;
}

DataResult SendData(std::string_view tag, SmtpConnection& connection, int fd) {
  const std::size_t block = connection.transport.tls() ? kTlsBlock : kPlainBlock;
  const int timeout = static_cast<int>(Settings().send_data_timeout);
  DataEncoder encoder;
  std::string out;
  std::string piece(kReadPiece, '\0');
  // Sends until fewer than keep_below bytes are left. Over TLS with 5000 bytes waiting,
  // flush(2047) sends two blocks of 2047 and keeps 906 for the next round; flush(1) empties the
  // buffer.
  auto flush = [&](std::size_t keep_below) {
    while (out.size() >= keep_below && !out.empty()) {
      const std::size_t size = std::min(out.size(), block - 1);
      if (connection.transport.SendAll(std::string_view(out).substr(0, size), timeout) !=
          SmtpTransport::Io::kOk) {
        TraceBothAny("[%.*s] SendData (socket error code=%d)\n", static_cast<int>(tag.size()), tag.data(),
                     connection.transport.last_error());
        return false;
      }
      out.erase(0, size);
    }
    return true;
  };
  bool more = true;
  while (more) {
    // Stopping between pieces leaves the text without its end line, as a failed write does.
    if (Stopping()) return DataResult::kSendFailed;
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return DataResult::kReadFailed;
    }
    if (got == 0) break;
    // Even when this returns false, the output up to the end line is still in the buffer and is
    // sent below.
    more = encoder.Add(std::string_view(piece.data(), static_cast<std::size_t>(got)), out);
    if (!flush(block - 1)) return DataResult::kSendFailed;
  }
  encoder.Finish(out);
  if (!flush(1)) return DataResult::kSendFailed;
  TraceBoth("[%.*s] SendData complete.\n", static_cast<int>(tag.size()), tag.data());
  return DataResult::kSent;
}

}  // namespace orvel::delivery
