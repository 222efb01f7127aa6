/*
 * Keeps undelivered recipients on disk and works out when to try them again. SetRetry turns a
 * failed transaction into a unit: a holding copy, an envelope and a record, written in that order
 * under the unit's lock. The record's try count and the message file's age then feed two
 * decisions: DecideBeforeAttempt says whether a waiting unit is due, and SendGlobalMailStatus says
 * whether a failed attempt deserves another. Both compare the smaller of age and try count with
 * the limits in Settings(), so a limit is reached only when both have grown that far.
 */
#include "delivery/retry.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/delivery_steps.h"
#include "delivery/exclusive_locks.h"
#include "delivery/file_helpers.h"
#include "delivery/marker_lists.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/file_time.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/folder_name_cache.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/hex_digit.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordName = "Domain.mri";
// The key of the folder-name hash of long domains; the same wherever the
// folder name is worked out.
constexpr unsigned char kFolderHashKey[1] = {'o'};

// Takes the number after the first blank, so "Try-number: 3" gives 3. A line with no blank, or
// with no digits after it, gives 0.
int NumberAfterBlank(const std::string& line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos) return 0;
  return static_cast<int>(std::strtol(line.c_str() + blank + 1, nullptr, 10));
}

// Whether a retry unit's folder is there, told by the names kept for the
// domains folder (folder_name_cache.h): a message tried for the first time
// has none, and finding that out costs no failing open.
bool UnitFolderExists(const fs::path& folder) {
  // A folder path ending in "/" has an empty last component. It is dropped here so that the lookup
  // below asks the domains folder for the unit's name.
  fs::path unit = folder;
  while (unit.has_parent_path() && !unit.has_filename()) unit = unit.parent_path();
  return !platform::FolderNamesNoCase(unit.parent_path(), unit.filename().native()).empty();
}

// `folder` must end with "/", since the record name is simply appended. When the folder exists,
// the lookup ignores case and so finds a record stored under another spelling.
std::string RecordPath(std::string_view folder) {
  if (!UnitFolderExists(fs::path(std::string(folder)))) return std::string(folder) + std::string(kRecordName);
  return platform::PathNoCase(std::string(folder), kRecordName).string();
}

// The table of RetryRule 1: pairs of ticks at roughly doubling distances.
constexpr std::uint32_t kRetryTicks[] = {0, 2, 5, 6, 14, 15, 29, 30, 59, 60, 119, 120, 239};

bool SameNoCase(std::string_view a, std::string_view b) { return platform::NameEqualNoCase(a, b); }

}  // namespace

// Fields are found by line position; the labels are not checked. On false `out` is left untouched;
// a record cut short still counts as read, with zeros for the lines it lacks.
bool ReadRetryRecord(const fs::path& path, RetryRecord& out) {
  if (!UnitFolderExists(path.parent_path())) return false;
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(path, lines) || lines.empty()) return false;
  out = RetryRecord{};
  std::string first = lines[0].substr(0, 1038);
  const std::size_t blank = first.find(' ');
  out.domain_name = blank == std::string::npos ? std::string() : first.substr(blank + 1);
  if (lines.size() > 1) {
    // Without a blank the substring starts at the line's end, so the parse sees an empty text and
    // gives 0.
    out.last_tried = static_cast<std::uint32_t>(std::strtoul(
        lines[1]
            .substr(lines[1].find(' ') == std::string::npos ? lines[1].size() : lines[1].find(' ') + 1)
            .c_str(),
        nullptr, 10));
  }
  if (lines.size() > 2) out.try_number = NumberAfterBlank(lines[2].substr(0, 31));
  if (lines.size() > 3) out.err_code = NumberAfterBlank(lines[3].substr(0, 31));
  return true;
}

// The order of the lines is the format, because ReadRetryRecord goes by position: a new field can
// only be added after the last one.
bool WriteRetryRecord(const fs::path& path, const RetryRecord& r) {
  char text[1200];
  std::snprintf(text, sizeof text, "Domain-name: %s\r\nLast-tried: %u\r\nTry-number: %d\r\nErr-code: %d\r\n",
                r.domain_name.c_str(), r.last_tried, r.try_number, r.err_code);
  return PublishData(path, text, true);
}

std::string RetryFolderDomain(std::string_view domain) {
  const bool control = std::any_of(domain.begin(), domain.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  if (domain.empty() || control || IsValidFileName(domain) == 0) return "baddomain";
  // Lower-casing comes before both the length test and the hash, so two spellings of a domain lead
  // to the same folder. A name of 64 characters is still used as it is; 65 is the first length
  // that is hashed.
  std::string lower = platform::LowerCopy(domain);
  if (lower.size() < 65) return lower;
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t mac_len = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "MD5", nullptr, kFolderHashKey, sizeof kFolderHashKey,
                reinterpret_cast<const unsigned char*>(lower.data()), lower.size(), mac, sizeof mac,
                &mac_len) == nullptr) {
    return "baddomain";
  }
  return platform::LowerHex(mac, mac_len);
}

std::string RetryFolder(std::string_view domain, std::string_view unit) {
  return SpoolPath("domains") + RetryFolderDomain(domain) + "-" + std::string(unit) + "/";
}

std::string HoldingPath(std::string_view unit) {
  return SpoolPath("holding") + common::MessageFileName(unit);
}

// The age is that of the file's modification time, so rewriting the message file starts the count
// again.
std::uint32_t ElapsedTicks(std::string_view message_path) {
  struct stat st {};
  if (message_path.empty() || ::stat(std::string(message_path).c_str(), &st) != 0) return 0;
  return ElapsedTicksSince(st.st_mtime);
}

std::uint32_t ElapsedTicksSince(std::int64_t written) {
  const std::int64_t now = NowSeconds();
  // The difference is returned unsigned, so a time ahead of the clock has to be caught here or it
  // would become a huge age. Below, part ticks are dropped: with ticks of 60 seconds, 150 seconds
  // count as 2.
  if (written >= now) return 0;
  return static_cast<std::uint32_t>((now - written) / TickSeconds());
}

// A missing record reads as a first try: count 0 and code 0. When a record is found, *err_code is
// written only with `ticks` set.
int GetTryServer(std::string_view domain, std::string_view message_path, int* err_code, bool ticks) {
  const std::string name = common::SpoolBaseName(message_path);
  SenderTraceAny("[%s] [%.*s] GetTryServer:()\n", name.c_str(), static_cast<int>(domain.size()),
                 domain.data());
  RetryRecord record;
  if (!ReadRetryRecord(RecordPath(RetryFolder(domain, name)), record)) {
    SenderTraceAny("[%s] GetTryServer(): %s not found\n", name.c_str(),
                   RecordPath(RetryFolder(domain, name)).c_str());
    if (err_code != nullptr) *err_code = 0;
    return 0;
  }
  if (!ticks) {
    SenderTraceAny("[%s] [%.*s] GetTryServer:i=%d\n", name.c_str(), static_cast<int>(domain.size()),
                   domain.data(), record.try_number);
    return record.try_number;
  }
  if (err_code != nullptr) *err_code = record.err_code;
  if (message_path.empty()) return 0;
  const std::uint32_t e = ElapsedTicks(message_path);
  const std::uint32_t t = static_cast<std::uint32_t>(std::max(record.try_number, 0));
  // With a count of 5 and an age of 3 ticks the result is 3; at an age of 9 ticks it is 5.
  return static_cast<int>(std::min(e, t));
}

// Reads, changes and rewrites the whole record, so the unit's lock must be held throughout, as the
// retry walk does. The error code and the other fields are carried over.
void Inc_MRI_TryCount2(std::string_view queue_id, const std::string& record_path) {
  RetryRecord record;
  if (!ReadRetryRecord(record_path, record)) return;
  ++record.try_number;
  WriteRetryRecord(record_path, record);
  SenderTrace("[%.*s] Inc_MRI_TryCount2():Try-number: %d\n", static_cast<int>(queue_id.size()),
              queue_id.data(), record.try_number);
}

int RetryDomain(std::string_view message_path) {
  struct stat st {};
  if (::stat(std::string(message_path).c_str(), &st) != 0) return 1;
  return RetryDomain(message_path, st.st_mtime);
}

int RetryDomain(std::string_view message_path, std::int64_t written) {
  const std::int64_t now = NowSeconds();
  const std::int64_t limit = std::int64_t{Settings().send_other_time} * 3600;
  // The limit itself still counts as in time: with 72 hours, an age of 259200 seconds gives 1 and
  // 259201 gives -1.
  const int status = (now - written) > limit ? -1 : 1;
  SenderTrace("[%.63s] RetryDomain:(ltime(%llu)-nlast(%llu))/Status=%d\n",
              common::SpoolBaseName(message_path).c_str(),
              static_cast<unsigned long long>(platform::UnixToFileTime(now)),
              static_cast<unsigned long long>(platform::UnixToFileTime(written)), status);
  return status;
}

bool IsRetryTableTick(std::uint32_t n) {
  // The table repeats after 240 ticks: 254 becomes 14, which is listed. 239 and 240 both pass, as
  // 240 wraps to 0.
  const std::uint32_t m = n % 240;
  return std::find(std::begin(kRetryTicks), std::end(kRetryTicks), m) != std::end(kRetryTicks);
}

RetryVerdict DecideBeforeAttempt(int try_number, int err_code, std::uint32_t elapsed_ticks) {
  const AgentSettings& s = Settings();
  if (s.compulsion != 0) return RetryVerdict::kAttempt;
  const std::uint32_t t = static_cast<std::uint32_t>(std::max(try_number, 0));
  const std::uint32_t n = std::min(elapsed_ticks, t);
  const std::uint32_t c = static_cast<std::uint32_t>(err_code);
  // N equals T once the message is at least T ticks old. With T = 5, an age of 3 is not due, while
  // an age of 7 is.
  const bool due = n == t;
  // A unit at the limit for its kind of error is attempted even when the table would skip it, so
  // that the failure of that attempt can lead to giving up.
  const bool limit = (c >= 500 && n >= s.send_refusal_time) ||
                     (c >= 400 && c < 500 && n >= s.max_retry_ticks) || (c == 0 && n >= s.other_ticks);
  if (!due && !limit) return RetryVerdict::kDefer;
  if (s.retry_rule == 0) return RetryVerdict::kAttempt;
  if (limit || IsRetryTableTick(n)) return RetryVerdict::kAttempt;
  // The caller must raise the count, or N would stay at a tick the table lacks. From T = 3 the
  // unit is counted to 4, counted again to 5 once it is 4 ticks old, and attempted at 5, which is
  // listed.
  return RetryVerdict::kCountAndDefer;
}

int SendGlobalMailStatus(std::string_view domain, std::string_view message_path, int a, int strict) {
  const AgentSettings& s = Settings();
  const std::uint32_t n = static_cast<std::uint32_t>(GetTryServer(domain, message_path, nullptr, true));
  const int t = GetTryServer(domain, message_path, nullptr, false);
  // An odd try count earns a result below 500 another attempt even past its limit. With a limit of
  // 10 ticks and a 450 reply, N = 10 retries at T = 11 but gives up at T = 12.
  const bool odd = (t % 2) != 0;
  bool retry;
  if (s.old_retry_mode == 0) {
    retry = (a >= 500 && n < s.send_refusal_time) || (a >= 400 && a < 500 && n < s.max_retry_ticks) ||
            ((a == -1 || a == 0) && n < s.other_ticks) || (a < 500 && odd);
  } else {
    // In this mode `strict` picks the limit, which applies only to codes from 505 up. 500 to 504
    // and 554 give up at once, whereas 4xx, 0 and -1 retry without limit.
    const std::uint32_t l = strict != 0 ? s.send_refusal_time : s.max_retry_ticks - 1;
    retry = (a >= 505 && a != 554 && n < l) || (a < 500 && odd) || a == -1 || (a >= 400 && a < 500) || a == 0;
  }
  Steps().remote->ClearRoute();
  const int result = retry ? 1 : 0;
  const std::string name = common::SpoolBaseName(message_path);
  VerboseTrace("[%s] SendGlobalMailStatus:%.*s:return=%d\n", name.c_str(), static_cast<int>(domain.size()),
               domain.data(), result);
  SenderTrace("[%s] SendGlobalMailStatus:%.*s:return=%d\n", name.c_str(), static_cast<int>(domain.size()),
              domain.data(), result);
  return result;
}

namespace {

// The addresses a retry unit takes: the current transaction's lists.
std::vector<std::string> TransactionAddresses(const RcpInfo& rcp) {
  std::vector<std::string> addresses, lines;
  if (ReadListLines(rcp.mOKList, lines)) addresses = lines;
  if (ReadListLines(rcp.mNGList, lines)) addresses.insert(addresses.end(), lines.begin(), lines.end());
  return addresses;
}

void DeleteTransactionLists(const RcpInfo& rcp) {
  DeleteFileWait(rcp.mOKList);
  DeleteFileWait(rcp.mNGList);
}

// A unit serves one retry folder: when the message is itself a unit that
// waits for another domain already, this recipient gets a unit of its own,
// so that no two retry folders share one holding copy.
void ChooseRetryUnit(const RcpInfo& rcp, int index, std::string& unit, std::string& folder) {
  unit = common::RetryUnitName(rcp.mMSG, rcp.mSuffix, index);
  folder = RetryFolder(rcp.mDomain, unit);
  // The pattern matches on the ending alone, so a longer unit name that ends in "-" and this one
  // can turn up too. The loop therefore compares the unit taken from each folder name.
  const std::vector<std::string> others =
      platform::ListMatching(SpoolPath("domains"), "*-" + unit, platform::EntryKind::kFolders);
  const std::string mine = fs::path(folder).parent_path().filename().string();
  for (const std::string& other : others) {
    if (!SameNoCase(other, mine) && SameNoCase(common::UnitOfRetryFolder(other), unit)) {
      unit += common::NameTag('R', index, 4);
      folder = RetryFolder(rcp.mDomain, unit);
      return;
    }
  }
}

// Adds the addresses to the unit's envelope in its retry folder (made on
// the first failure), each once.
bool AddToRetryEnvelope(const RcpInfo& rcp, const std::string& folder, const std::string& unit,
                        const std::vector<std::string>& addresses) {
  // The error is not looked at here: without the folder the envelope cannot be published, and that
  // failure is reported below.
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path envelope = platform::PathNoCase(folder, common::EnvelopeFileName(unit));
  common::EnvelopeFile file;
  if (!common::ReadEnvelopeFile(envelope, file)) {
    file = common::EnvelopeFile{};
    file.message_id_line = common::MessageIdLine(rcp.mMsgId);
    file.return_path_line = common::ReturnPathLine(rcp.mFrom);
  }
  for (const std::string& a : addresses) {
    // Compared without regard to case, so a repeated failure, or an address on both lists, does
    // not add a second copy.
    const bool listed = std::any_of(file.recipients.begin(), file.recipients.end(),
                                    [&](const std::string& r) { return SameNoCase(r, a); });
    if (!listed) file.recipients.push_back(a);
  }
  if (!common::PublishEnvelope(envelope, file)) {
    VerboseTrace("SetRCPFile(%s) Failed.\n", envelope.c_str());
    return false;
  }
  VerboseTrace("SetRetry:%s->%s\n", rcp.mRcpCP.c_str(), envelope.c_str());
  return true;
}

// Keeps the failure's code in the folder's record, made on the first one.
// The envelope is in place: a record that cannot be written only resets
// the unit's schedule.
void RecordRetryFailure(const RcpInfo& rcp, const std::string& folder, int code) {
  const std::string record_path = RecordPath(folder);
  RetryRecord record;
  if (!ReadRetryRecord(record_path, record)) {
    record = RetryRecord{};
    record.domain_name = rcp.mServer;
    record.last_tried = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(NowSeconds() + static_cast<std::int64_t>(platform::kFileTimeUnixOffset)));
    record.try_number = 0;
  }
  // In an existing record only the code changes; its try count stays, so the schedule goes on from
  // where it was.
  record.err_code = code;
  WriteRetryRecord(record_path, record);
}

}  // namespace

bool SetRetry(RcpInfo& rcp, int code, int index, std::vector<std::string>* unplaced) {
  const std::vector<std::string> addresses = TransactionAddresses(rcp);
  // Hands the addresses read at the start to the caller, since the lists holding them are deleted
  // here as well.
  auto give_up = [&]() {
    if (unplaced != nullptr) unplaced->insert(unplaced->end(), addresses.begin(), addresses.end());
    DeleteTransactionLists(rcp);
    return false;
  };
  // With no address on either list there is nothing to retry: this is a success, and no unit is
  // made.
  if (addresses.empty()) {
    DeleteTransactionLists(rcp);
    return true;
  }

  std::string unit, folder;
  ChooseRetryUnit(rcp, index, unit, folder);
  const std::string holding = HoldingPath(unit);
  VerboseTrace("SetRetry:%s->%s\n", rcp.mMSG.c_str(), holding.c_str());
  SenderTrace("[%s] SetRetry:%s->%s\n", unit.c_str(), rcp.mMSG.c_str(), holding.c_str());

  platform::FileLock unit_lock;
  if (!LockRetryUnit(unit_lock, unit, true)) return give_up();
  // Releases the unit on every return below, including those through give_up. The retry walk takes
  // the same lock before it moves a unit's files.
  struct UnitGuard {
    platform::FileLock& lock;
    ~UnitGuard() { UnlockRetryUnit(lock); }
  } guard{unit_lock};

  // A message that already is the holding copy must not be copied onto itself.
  if (!SameNoCase(rcp.mMSG, holding)) {
    if (X_CopyFile(rcp.mMSG, holding, true) != 1) {
      VerboseTrace("Copy File Fail.  SetRetry(1) %s -> %s\n", rcp.mMSG.c_str(), holding.c_str());
      return give_up();
    }
    VerboseTrace("Copy File Success. SetRetry(1) %s -> %s\n", rcp.mMSG.c_str(), holding.c_str());
  }
  platform::CrashPoint("setretry-after-holding");

  // The message has to be in place before its envelope: the walk deletes an envelope whose message
  // is in neither holding nor the queue.
  if (!AddToRetryEnvelope(rcp, folder, unit, addresses)) return give_up();
  // The lists go only once the envelope holds their addresses. If the service stops in between,
  // the addresses exist twice rather than not at all.
  DeleteTransactionLists(rcp);
  platform::CrashPoint("setretry-after-envelope");

  // Comes last because the unit works without it: the walk takes a missing record as count 0 and
  // code 0, which makes the unit due at once.
  RecordRetryFailure(rcp, folder, code);
  return true;
}

}  // namespace orvel::delivery
