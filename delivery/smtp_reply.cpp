/*
 * Finds where a possibly multi-line reply ends, so "250-a\r\n250 b\r\n" gives 14, and reads the
 * number it starts with.
 */
#include "delivery/smtp_reply.h"

namespace orvel::delivery {

std::size_t SmtpReplyLength(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return 0;
    std::string_view line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() <= 3 || line[3] == ' ') return lf + 1;
    start = lf + 1;
  }
}

int SmtpReplyCode(std::string_view reply) {
  int code = 0;
  // Nine digits at most, since 999999999 still fits a 32-bit int and a tenth digit could overflow
  // it.
  for (std::size_t i = 0; i < reply.size() && i < 9; ++i) {
    const char c = reply[i];
    if (c < '0' || c > '9') break;
    code = code * 10 + (c - '0');
  }
  return code;
}

}  // namespace orvel::delivery
