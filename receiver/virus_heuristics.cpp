/*
 * Looks for suspicious programs and scripts among the parts of a multipart message. Examination
 * reads the message once, line by line, and switches between part headers, which set the encoding
 * and the script mark, and part bodies. Where data starts, Extract writes its printable text to
 * the work file and SuspectText reads it back for the verdict. The first suspect ends the run. A
 * line that ends the data is handed back through pending_, so the main loop sees it next.
 */
#include "receiver/virus_heuristics.h"

#include <optional>
#include <system_error>

#include "common/mailtext/base64.h"
#include "common/mailtext/header_reader.h"
#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/scrambled_text.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "receiver/work_file.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLinePiece = 255;
constexpr std::size_t kDecodedLine = 260;  // up to 259 bytes a line

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// A Content-Type text whose last "." names a script type.
bool NamesScript(std::string_view text) {
  // Only the last dot counts, and only the text right after it: page.html matches by its beginning
  // .htm, and a closing quote after .vbs does no harm, while a.vbs.txt does not match.
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view from = text.substr(dot);
  return platform::StartsWithNoCase(from, ".htm") || platform::StartsWithNoCase(from, ".hta") ||
         platform::StartsWithNoCase(from, ".vbs");
}

bool StartsData(std::string_view line) { return line.starts_with("TV") || line.starts_with("UEsDB"); }

// The printable text of the extracted bytes: runs of other bytes become
// one line feed each.
class PrintableText {
 public:
  // For a script the blank (32) is not kept, so it ends a run. That puts CreateObject( at the
  // start of a line in "x = CreateObject(", where IsSuspiciousWord, which tests only beginnings,
  // can find it.
  PrintableText(WorkFile& out, bool script) : out_(out), lowest_(script ? 33 : 32) {}
  // separated_ lives on between calls, so a run of other bytes that spans two pieces of data still
  // gives one line feed. The bytes M, Z, 0x90, 0, P, E come out as the lines MZ and PE.
  bool Put(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= lowest_ && b <= 127) {
        text.push_back(c);
        separated_ = false;
      } else if (!separated_) {
        text.push_back('\n');
        separated_ = true;
      }
    }
    return out_.Write(text);
  }

 private:
  WorkFile& out_;
  unsigned char lowest_;
  bool separated_ = false;
};

// Tests the text of one attachment.
bool SuspectText(const fs::path& work, bool script, const std::vector<std::string>& words) {
  common::LinePieceReader reader(work);
  std::string piece;
  bool started = script;
  std::size_t longest = 0;
  while (reader.Next(kLinePiece, piece)) {
    const std::string_view line = common::StripLineEnd(piece);
    if (!started) {
      const std::size_t mz = line.find("MZ");
      // The first MZ must also be the end of the line: abMZ starts the test, MZxMZ does not. The
      // starting line itself is then tested and counted in longest.
      if (mz == std::string_view::npos || line.substr(mz) != "MZ") continue;
      started = true;
    }
    if (IsSuspiciousWord(line, words) != 0) return true;
    // A longest line of 7 or of 44 characters makes a suspect here, 8 or 43 does not. Text that
    // ends without such a line falls through to false.
    if (line == "PE") return longest < 8 || longest > 43;
    longest = std::max(longest, line.size());
  }
  return false;
}

// Good for one Run, since the reader is used up by it. It keeps references to the work path and
// the words, so both must outlive it.
class Examination {
 public:
  Examination(const fs::path& message, const fs::path& work, const std::vector<std::string>& words)
      : reader_(message), work_(work), words_(words) {}

  bool Run() {
    // Multipart reads the message header through to its end, so the loop below starts at the body.
    if (!reader_.is_open() || !Multipart()) return false;
    std::string line;
    bool part_header = false;
    bool base64 = false;
    bool script = false;
    bool after_empty = false;
    common::HeaderReader part(Lines());
    while (NextLine(line)) {
      if (part_header) {
        const common::HeaderLineKind kind = part.Line(line);
        // Each line of a field counts on its own: the encoding's value on
        // the field's line or on a continuation line, the type's text from
        // its last ".".
        for (common::HeaderField field; part.Next(field);) {
          for (const std::string_view text : field.Lines()) {
            if (field.Is("content-transfer-encoding") &&
                platform::StartsWithNoCase(SkipBlanks(text), "base64"))
              base64 = true;
            if (field.Is("content-type") && NamesScript(text)) script = true;
          }
        }
        if (kind == common::HeaderLineKind::kEnd) {
          part_header = false;
          after_empty = true;
        }
        continue;
      }
      if (!script && line.starts_with("--")) {
        part_header = true;
        base64 = false;
        after_empty = false;
        part.Reset();
        continue;
      }
      // Data with one of these beginnings is decoded even when the part header named no encoding.
      if (StartsData(line)) base64 = true;
      // Saved before after_empty is set for the current line: data starts only on the line
      // directly after an empty one or after the end of a part header.
      const bool starts_data = after_empty;
      after_empty = line.empty();
      if (starts_data && (script || StartsData(line))) {
        bool suspect = false;
        // Without a work file nothing can be tested, so the whole examination ends with no
        // suspect.
        if (!Extract(line, base64, script, suspect)) return false;
        if (suspect) return true;
      }
    }
    return false;
  }

 private:
  bool NextLine(std::string& line) {
    if (pending_) {
      line = std::move(*pending_);
      // A moved-from optional still holds a value; without the reset the same line would be handed
      // out again and again.
      pending_.reset();
      return true;
    }
    std::string piece;
    if (!reader_.Next(kLinePiece, piece)) return false;
    line.assign(common::StripLineEnd(piece));
    return true;
  }

  // Header lines are read up to their empty line; lines of no field are
  // passed over.
  static common::HeaderLimits Lines() { return common::HeaderLimits{0, 65536, false}; }

  // One multipart Content-Type is enough, and a later field does not undo it. ended() is asked
  // before NextLine, so no body line is swallowed.
  bool Multipart() {
    common::HeaderReader header(Lines());
    const auto judge = [&]() {
      for (common::HeaderField field; header.Next(field);) {
        if (field.Is("content-type") && platform::StartsWithNoCase(field.value, "multipart"))
          multipart_ = true;
      }
    };
    std::string line;
    while (!header.ended() && NextLine(line)) {
      header.Line(line);
      judge();
    }
    // A message may stop inside its header; the second judge looks at what Finish still releases.
    header.Finish();
    judge();
    return multipart_;
  }

  // The data from `line` up to the next line beginning "--" (which is kept
  // for the part it starts) into the work file, then tested. False when the
  // work file could not be made.
  bool Extract(std::string line, bool base64, bool script, bool& suspect) {
    {
      // The inner block closes the file before SuspectText opens it by name. On an early return
      // the destructor removes it.
      WorkFile out;
      if (!out.Create(work_)) return false;
      PrintableText text(out, script);
      do {
        if (line.starts_with("--")) {
          pending_ = std::move(line);
          break;
        }
        if (base64) {
          std::string decoded;
          common::Base64Decode(line, decoded, kDecodedLine);
          // The result can be ignored: WorkFile remembers a failed write, and Finish then returns
          // false.
          text.Put(decoded);
        } else {
          text.Put(line);
        }
      } while (NextLine(line));
      if (!out.Finish()) return false;
    }
    suspect = SuspectText(work_, script, words_);
    std::error_code ec;
    fs::remove(work_, ec);
    return true;
  }

  common::LinePieceReader reader_;
  const fs::path& work_;
  const std::vector<std::string>& words_;
  std::optional<std::string> pending_;
  bool multipart_ = false;
};

}  // namespace

const std::vector<std::string>& BuiltInSuspiciousWords() {
  static const std::vector<std::string> words = {
      "iphlpapi.dll", "wininet.dll", "ws2_32.dll",         "wsock32.dll",
      "mswsock.dll",  "winsock.dll", "InternetGetConnect", "CreateObject(",
  };
  return words;
}

// A file that holds only its first line gives an empty list, not the built-in one; then just the
// line lengths before PE can make a suspect.
std::vector<std::string> LoadSuspiciousWords(std::string_view program_folder) {
  std::vector<std::string> lines;
  if (!platform::ReadKeptTextLines(std::filesystem::path(std::string(program_folder)), "virus+.dat", lines)) {
    return BuiltInSuspiciousWords();
  }
  std::vector<std::string> words;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == '\t' || line[0] == '\r') continue;
    std::string word =
        common::UnscrambleText(std::string(1, static_cast<char>(common::kScrambleMarker)) + line);
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

// Only the beginning of the text counts: WSOCK32.DLL matches wsock32.dll, xwsock32.dll does not.
int IsSuspiciousWord(std::string_view text, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (!word.empty() && platform::StartsWithNoCase(text, word)) return 1;
  }
  return 0;
}

bool IsSuspectMessage(const fs::path& message, const fs::path& work, const std::vector<std::string>& words) {
  return Examination(message, work, words).Run();
}

}  // namespace orvel::receiver
