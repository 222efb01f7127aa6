#include "pop3/message_text.h"

namespace orvel::pop3 {

namespace {

// A line longer than this is passed on in pieces while it is read.
constexpr std::size_t kLongLine = 65536;

}  // namespace

void TransmissionFilter::Flush(std::string& out) {
  if (dot_line_held_) {
    // The "." line was not the last one: it is text, and goes stuffed.
    out += "..\r\n";
    dot_line_held_ = false;
  }
  if (!line_.empty() && line_[0] == '.' && (line_.size() < 2 || line_[1] != '.')) out += '.';
  out += line_;
  last_cr_ = !line_.empty() && line_.back() == '\r';
  line_.clear();
  in_line_ = true;
}

void TransmissionFilter::EndLine(std::string& out) {
  std::string_view body(line_);
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  if (dot_line_held_) {
    out += "..\r\n";
    dot_line_held_ = false;
  }
  if (body == ".") {
    dot_line_held_ = true;
  } else {
    if (!body.empty() && body[0] == '.' && (body.size() < 2 || body[1] != '.')) out += '.';
    out += body;
    out += "\r\n";
  }
  line_.clear();
}

void TransmissionFilter::Feed(std::string_view data, std::string& out) {
  for (const char c : data) {
    if (in_line_) {
      if (c == '\n') {
        if (!last_cr_) out += '\r';
        out += '\n';
        in_line_ = false;
        last_cr_ = false;
      } else {
        out += c;
        last_cr_ = c == '\r';
      }
      continue;
    }
    if (c == '\n') {
      EndLine(out);
      continue;
    }
    line_ += c;
    // Three bytes tell whether the line is a lone "." (".\r" then LF).
    if (line_.size() >= 3) Flush(out);
  }
}

void TransmissionFilter::Finish(std::string& out) {
  if (in_line_) {
    out += last_cr_ ? "\n" : "\r\n";
    in_line_ = false;
  } else if (!line_.empty()) {
    std::string_view body(line_);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    if (dot_line_held_) {
      out += "..\r\n";
      dot_line_held_ = false;
    }
    if (body == ".") {
      // A last "." without its line end is the end line.
      line_.clear();
      out += ".\r\n";
      return;
    }
    EndLine(out);
  }
  // A held "." line is the file's own end line: it is sent as the end.
  dot_line_held_ = false;
  out += ".\r\n";
}

std::string TransmissionForm(std::string_view stored) {
  TransmissionFilter filter;
  std::string out;
  filter.Feed(stored, out);
  filter.Finish(out);
  return out;
}

bool TopExtractor::TakeLine(std::string_view line, std::string& out) {
  std::string_view body = line;
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  out += body;
  out += "\r\n";
  if (!in_body_) {
    if (body.empty()) {
      in_body_ = true;
      if (body_lines_ <= 0) done_ = true;
    }
  } else if (++taken_ >= body_lines_) {
    done_ = true;
  }
  return !done_;
}

bool TopExtractor::Feed(std::string_view data, std::string& out) {
  for (std::size_t i = 0; i < data.size() && !done_; ++i) {
    const char c = data[i];
    if (c == '\n') {
      TakeLine(line_, out);
      line_.clear();
      continue;
    }
    line_ += c;
    if (line_.size() >= kLongLine) {
      // Only an empty line matters to the header's end: pass a long line's
      // head on and keep its last byte, so the line still ends here.
      out.append(line_, 0, line_.size() - 1);
      line_.erase(0, line_.size() - 1);
    }
  }
  return !done_;
}

void TopExtractor::Finish(std::string& out) {
  if (!done_ && !line_.empty()) TakeLine(line_, out);
  line_.clear();
}

}  // namespace orvel::pop3
