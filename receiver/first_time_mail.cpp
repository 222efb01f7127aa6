/*
 * Tells whether a message repeats one received lately, by comparing it with copies kept in a
 * folder. FirstTimeMailIn goes through the stored messages, deletes expired ones it meets and
 * stops at the first whose envelope passes RCPCheck and whose body passes BodyCheck. The new
 * message and its envelope are then stored, over the entry they repeat or under their own name.
 * MailDb carries the folders, limits and clock to these steps.
 */
#include "receiver/first_time_mail.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <system_error>

#include "common/mailtext/line_piece_reader.h"
#include "common/service/receive_log.h"
#include "common/spool/spool_names.h"
#include "platform/files/atomic_file.h"
#include "platform/files/fd_write.h"
#include "platform/files/file_time.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "receiver/client_pass_list.h"
#include "receiver/message_checks.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLinePiece = 1023;

void Trace(const MailDb& db, const std::string& text) { common::WriteReceiveLog(db.tag, text); }

// A line as a text-mode read gives it: CR LF read as LF.
bool NextTextLine(common::LinePieceReader& reader, std::string& line) {
  if (!reader.Next(kLinePiece, line)) return false;
  // Takes out the CR alone: "ab\r\n" becomes "ab\n".
  if (line.ends_with("\r\n")) line.erase(line.size() - 2, 1);
  return true;
}

void Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Stores a copy of `from` as `to`, which appears whole or not at all (the
// temporary is hidden from listings of the store).
void StoreCopy(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  fs::path temp;
  // Made in the target's folder, since rename replaces a file in one step only within a file
  // system.
  const int out = platform::CreateExclusiveTemp(to.parent_path(), temp);
  bool ok = out >= 0;
  std::string buffer(std::size_t{64} * 1024, '\0');
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = platform::WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(in);
  // close stands first in the condition so that it runs after a failed copy too; its own failure
  // counts, as a write error can show up this late.
  if (out >= 0) ok = ::close(out) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(temp, to, ec);
  if ((!ok || ec) && !temp.empty()) Remove(temp);
}

// Passes over a message's header; false when it ends before an empty line.
bool SkipHeader(common::LinePieceReader& reader) {
  std::string line;
  while (NextTextLine(reader, line)) {
    if (line[0] == '\r' || line[0] == '\n') return true;
  }
  return false;
}

}  // namespace

MailDb ReceiverMailDb() {
  const ReceiverSettings& s = Settings();
  MailDb db;
  db.folder = fs::path(s.spool_root) / "maildb";
  db.log_folder = fs::path(s.spool_root) / "maildblog";
  if (s.clustering != 0) db.log_folder /= s.computer_name;
  db.expire_days = s.ftm_expire;
  db.length = s.ftm_length;
  db.margin = s.ftm_margin;
  db.now = platform::FileTimeNow;
  return db;
}

// A position past the end reads as NUL, so two lines that have both ended agree there: "abc" and
// "abd" over 5 places give 4.
std::size_t CountSameBytes(std::string_view a, std::string_view b, std::size_t n) {
  std::size_t same = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char ca = i < a.size() ? a[i] : '\0';
    const char cb = i < b.size() ? b[i] : '\0';
    if (ca == cb) ++same;
  }
  return same;
}

int RCPCheck(const MailDb& db, const fs::path& a, const fs::path& b) {
  common::LinePieceReader ra(a);
  if (!ra.is_open()) return 0;
  common::LinePieceReader rb(b);
  if (!rb.is_open()) return 0;
  std::string la;
  std::string lb;
  bool have_a = true;
  bool have_b = true;
  // The third line is the first recipient line.
  for (int i = 0; i < 3; ++i) {
    // After three rounds la and lb hold the first recipients, so the loop below compares before it
    // reads.
    have_a = have_a && NextTextLine(ra, la);
    have_b = have_b && NextTextLine(rb, lb);
  }
  while (have_a && have_b) {
    // Recipients must agree in order, whatever their case; the comparison ends with the shorter
    // envelope.
    if (!platform::EqualNoCase(common::StripLineEnd(la), common::StripLineEnd(lb))) return 0;
    have_a = NextTextLine(ra, la);
    have_b = NextTextLine(rb, lb);
  }
  Trace(db, "RCPCheck(" + a.string() + ". " + b.string() + ") Status = TRUE");
  return 1;
}

int BodyCheck(const MailDb& db, const fs::path& a, const fs::path& b) {
  common::LinePieceReader ra(a);
  common::LinePieceReader rb(b);
  if (!ra.is_open() || !rb.is_open() || !SkipHeader(ra) || !SkipHeader(rb)) return 0;
  const std::size_t n = std::min<std::size_t>(db.length, kMaxFtmLength);
  std::uint64_t total = 0;
  std::uint64_t same = 0;
  std::string la;
  std::string lb;
  while (NextTextLine(ra, la) && NextTextLine(rb, lb)) {
    // Each pair of lines counts n places whatever its length, and lines beyond the shorter body
    // don't count.
    total += n;
    same += CountSameBytes(platform::LowerCopy(la), platform::LowerCopy(lb), n);
  }
  // No lines or a length of 0 leave total at 0, which is no match and would divide by zero. The
  // percentage is rounded down: 179 of 200 is 89 and misses a margin of 90.
  const bool similar = total != 0 && same * 100 / total >= db.margin;
  const std::string pair = a.string() + ". " + b.string();
  Trace(db,
        "BodyCheck((" + pair + ") Total = " + std::to_string(total) + " / Mach = " + std::to_string(same));
  Trace(db, "BodyCheck((" + pair + ") Status = " + (similar ? "TRUE" : "FALSE"));
  return similar ? 1 : 0;
}

void WriteMailDbLog(const MailDb& db, const fs::path& message, const fs::path& entry) {
  std::error_code ec;
  // Without the folder nothing is logged; it isn't created here.
  if (!fs::is_directory(db.log_folder, ec)) return;
  const std::time_t now = static_cast<std::time_t>(platform::FileTimeToUnix(db.now()));
  std::tm local{};
  localtime_r(&now, &local);
  platform::AppendLogLine(db.log_folder / (common::LogDayName(local) + ".log"),
                          "[" + common::LogTimeStamp(local) + "] [IN=" + message.string() +
                              "] / [maildb=" + entry.string() + "] mach!!");
}

int FirstTimeMailIn(const MailDb& db, const fs::path& message) {
  // Widened first, so the product is worked out in 64 bits.
  const std::uint64_t expire = static_cast<std::uint64_t>(db.expire_days) * kFileTimeDay;
  if (!message.has_parent_path()) return 0;
  Trace(db, "Start FirstTimeMail(" + message.string() + ")");
  const fs::path envelope = common::WithExtension(message.string(), common::kEnvelopeExtension);
  const std::string message_name = message.filename().string();

  int result = 0;
  fs::path matched;
  const std::vector<std::string> entries =
      platform::ListMatching(db.folder, common::kMessagePattern, platform::EntryKind::kFiles);
  const std::uint64_t now = entries.empty() ? 0 : db.now();
  for (const std::string& name : entries) {
    // A message checked more than once finds its own entry: no repeat.
    if (platform::EqualNoCase(name, message_name)) continue;
    const fs::path entry = db.folder / name;
    const fs::path entry_envelope =
        platform::PathNoCase(db.folder, common::WithExtension(name, common::kEnvelopeExtension));
    std::uint64_t created = 0;
    if (!platform::FileCreationTime(entry, created)) continue;
    if (now - created > expire) {
      // Message and envelope go together. Entries behind a match aren't reached, so expired ones
      // there stay until a later check gets to them.
      Remove(entry);
      Remove(entry_envelope);
      continue;
    }
    // The bodies are read only when the recipients agree.
    if (RCPCheck(db, envelope, entry_envelope) != 0 && BodyCheck(db, message, entry) != 0) {
      WriteMailDbLog(db, message, entry);
      matched = entry;
      result = 1;
      break;
    }
  }

  // A repeat takes the place of the entry it matched, so the next one is compared with the newest
  // text and the store doesn't grow.
  const fs::path stored = result != 0 ? matched : db.folder / message_name;
  StoreCopy(message, stored);
  // Stored after the message: until it is there, RCPCheck can't open it and a new entry matches
  // nothing.
  StoreCopy(envelope, common::WithExtension(stored.string(), common::kEnvelopeExtension));
  Trace(db, "End FirstTimeMail(" + message.string() + ")");
  return result;
}

int IsPassFtmAddress(std::string_view client_address) {
  return IsListedClient(Settings().program_folder, "passftm.dat", client_address);
}

// The settings are gathered anew for each message.
int FirstTimeMail(ClientContext&, const fs::path& message) {
  return FirstTimeMailIn(ReceiverMailDb(), message);
}

}  // namespace orvel::receiver
