// The message text after DATA. A spool message holds the text in the
// transparent form the receiver took it in (leading dots already doubled),
// usually followed by the "." line that ended it, so it is sent as it
// stands, in blocks (under 2048 bytes over TLS, 16384 plain):
//  - every line goes out with CR LF, whatever its line end in the file; a
//    bare CR inside a line becomes a line end too, and a dot that then
//    begins a line is doubled, so no text is lost or read as the end;
//  - a line that is exactly "." is the end of the data: it is sent and
//    nothing after it (text behind it is never sent as commands);
//  - without such a line the end of the data is added.
#pragma once

#include <string>
#include <string_view>

namespace orvel::delivery {

struct SmtpConnection;

// What the transfer came to.
enum class DataResult {
  kSent,        // the whole text and the end of the data were sent
  kReadFailed,  // the file could not be read to its end: nothing ends the data
  kSendFailed,  // a write failed (or the service stopped)
};

// Turns the bytes of a message file, given in pieces in order, into what
// goes on the wire.
class DataEncoder {
 public:
  // Appends the wire form of `piece` to `out`. Returns false once the end
  // of the data has been seen: the rest of the file is not sent.
  bool Add(std::string_view piece, std::string& out);
  // At the end of the file: appends what the text still needs and the end
  // of the data, unless the file carried its own end.
  void Finish(std::string& out);
  [[nodiscard]] bool ended() const { return state_ == State::kEnded; }

 private:
  enum class State {
    kLineStart,             // after a line end of the file
    kLineStartAfterBareCr,  // after a bare CR sent as a line end
    kInLine,
    kCr,     // a CR whose LF may follow
    kDot,    // a "." at a line start: the end line or not
    kDotCr,  // "." and CR at a line start
    kEnded,
  };
  void Step(char c, std::string& out);

  State state_ = State::kLineStart;
};

// SendData: sends the message file open on `fd` (read to its end).
DataResult SendData(std::string_view tag, SmtpConnection& connection, int fd);

}  // namespace orvel::delivery
