/*
 * Copies a message piece by piece and makes the change its action number asks for on the way.
 * Rewrite does this for both entry points, which differ in the source and in the write callback:
 * one fills a WorkFile, the other appends to a string. Whether a piece begins a line and whether
 * the header is still open is carried from piece to piece.
 */
#include "receiver/filter_actions.h"

#include <functional>

#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/mime_header.h"
#include "platform/text/ascii_case.h"
#include "receiver/work_file.h"

namespace orvel::receiver {

namespace {

constexpr std::size_t kMaxRecipient = 255;

// Rewrites piece by piece into `write`. False when a write fails.
bool Rewrite(common::LinePieceReader& reader, const MessageRewrite& rewrite,
             const std::function<bool(std::string_view)>& write) {
  const std::string tag = common::CleanHeaderText(rewrite.tag);
  const int action = rewrite.action;
  if ((action == 4 || action == 7) && !tag.empty()) {
    const std::string line = tag.find(':') == std::string::npos ? tag + ":\r\n" : tag + "\r\n";
    if (!write(line)) return false;
  }
  bool in_header = true;
  bool line_start = true;  // the piece begins a line
  bool subject_done = false;
  std::string piece;
  while (reader.Next(kRulePiece, piece)) {
    const std::string_view text = common::StripLineEnd(piece);
    const std::string_view line_end = std::string_view(piece).substr(text.size());
    std::string out = piece;
    if (in_header && line_start && !subject_done && (action == 3 || action == 6) &&
        platform::StartsWithNoCase(text, "subject:")) {
      subject_done = true;
      // An empty tag is found at once in any text, so it leaves the Subject as it is.
      if (text.substr(8).find(tag) == std::string_view::npos) {
        // With the tag "[x]", "SUBJECT: Hi" becomes "SUBJECT: [x]  Hi"; the blank after the old
        // colon is kept behind the one added here.
        std::string tagged = std::string(text.substr(0, 7)) + ": " + tag + " " + std::string(text.substr(8));
        if (tagged.size() > kRulePiece) tagged.resize(kRulePiece);
        out = tagged + std::string(line_end);
      }
    }
    if (!write(out)) return false;
    if (in_header && line_start && text.empty() && !line_end.empty()) {
      in_header = false;
      if (action == 2) {
        for (const std::string& warning : rewrite.warnings) {
          if (!write(warning + "\r\n")) return false;
        }
      }
    }
    // A line longer than a piece goes on in the next one, which must not be taken for a Subject or
    // for the empty line that ends the header.
    line_start = !line_end.empty();
  }
  // The loop ends alike at the end of the input and on a read error; only the reader can tell them
  // apart.
  return !reader.failed();
}

}  // namespace

bool RewritesMessage(int action) {
  return action == 2 || action == 3 || action == 4 || action == 6 || action == 7;
}

bool RewriteMessageFile(const std::filesystem::path& in, const std::filesystem::path& out,
                        const MessageRewrite& rewrite) {
  common::LinePieceReader reader(in);
  if (!reader.is_open()) return false;
  WorkFile file;
  if (!file.Create(out)) return false;
  return Rewrite(reader, rewrite, [&](std::string_view data) { return file.Write(data); }) && file.Finish();
}

std::string RewriteMessageText(std::string_view in, const MessageRewrite& rewrite) {
  common::LinePieceReader reader(in);
  std::string out;
  Rewrite(reader, rewrite, [&](std::string_view data) {
    out.append(data);
    return true;
  });
  return out;
}

std::string UsableForwardAddress(std::string_view forward) {
  forward = forward.substr(0, kMaxRecipient);
  for (const char c : forward) {
    const auto b = static_cast<unsigned char>(c);
    // Compared as unsigned char, since bytes from 0x80 up would be negative where char is signed
    // and be refused as control characters.
    if (b <= 0x20 || b == 0x7F) return {};
  }
  return std::string(forward);
}

}  // namespace orvel::receiver
