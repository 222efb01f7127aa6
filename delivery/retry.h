// Retry bookkeeping: a recipient that cannot be delivered now becomes a
// retry unit: its own copy of the message in the spool's holding folder, a
// retry envelope and the retry record Domain.mri in a folder of the spool's
// domains folder. This module names the units, reads and writes the record,
// decides before an attempt whether a recipient is due and after a failed
// attempt whether to retry or give up.
//
// Time is counted in ticks of Timeout seconds. T is the record's try count,
// C its last error code, E the whole ticks since the message was first
// queued, N the smaller of E and T.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailtext/match.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

// Domain.mri.
struct RetryRecord {
  std::string domain_name;       // "Domain-name: " host of the last route
  std::uint32_t last_tried = 0;  // "Last-tried: " seconds since 1601, low 32 bits
  int try_number = 0;            // "Try-number: "
  int err_code = 0;              // "Err-code: "
};
bool ReadRetryRecord(const std::filesystem::path& path, RetryRecord& out);
bool WriteRetryRecord(const std::filesystem::path& path, const RetryRecord& record);

// IsValidFileName: 0 when the text holds one of \ / : , ; * ? " < > |,
// else 1 (also for an empty text): the domains that may name a retry folder.
inline int IsValidFileName(std::string_view text) {
  return common::IsValidFileName(text, common::FileNameRule::kDeliveryFolder);
}

// The domain part of a retry folder name: lower-cased; "baddomain" for an
// empty domain or one that is no valid file name; a domain of 65 characters
// or more as the 32 hex digits of its HMAC-MD5.
std::string RetryFolderDomain(std::string_view domain);

// <spool>domains/<folder domain>-<unit>/ (ends with "/"). The unit names
// (RetryUnitName, UnitOfRetryFolder) are common/spool/spool_names.h.
std::string RetryFolder(std::string_view domain, std::string_view unit);

// <spool>holding/<unit>.MSG
std::string HoldingPath(std::string_view unit);

// GetTryServer: reads the record of `domain` for the message. With `ticks`
// set returns N and stores C in *err_code; otherwise returns T.
int GetTryServer(std::string_view domain, std::string_view message_path, int* err_code, bool ticks);

// Inc_MRI_TryCount2: rewrites the record with its try count one higher; a
// missing record stays missing.
void Inc_MRI_TryCount2(std::string_view queue_id, const std::string& record_path);

// RetryDomain: -1 when the message was last written more than
// SendOtherTime hours ago, else 1 (also when it cannot be read).
int RetryDomain(std::string_view message_path);
// The same for a message last written at `written` (seconds since 1970).
int RetryDomain(std::string_view message_path, std::int64_t written);

// Whole ticks since the message file was last written (0 when it cannot be
// read or lies in the future).
std::uint32_t ElapsedTicks(std::string_view message_path);
// The same for a message last written at `written` (seconds since 1970).
std::uint32_t ElapsedTicksSince(std::int64_t written);

// The decision before an attempt.
enum class RetryVerdict {
  kAttempt,        // try now
  kDefer,          // not due: back into the retry unit
  kCountAndDefer,  // due, but not a tick of the RetryRule table: count the
                   // try and defer
};
RetryVerdict DecideBeforeAttempt(int try_number, int err_code, std::uint32_t elapsed_ticks);
// True when N (modulo 240) is a tick of the RetryRule 1 table.
bool IsRetryTableTick(std::uint32_t n);

// SendGlobalMailStatus: after a failed attempt with result `a`: 1 retry,
// 0 give up.
int SendGlobalMailStatus(std::string_view domain, std::string_view message_path, int a, int strict);

// SetRetry: creates or updates the retry unit of the current recipient:
// holding copy, retry envelope with the addresses of the ".$OK" and ".$NG"
// lists (both lists are consumed), Domain.mri with `code`. False when the
// unit could not be written; then `unplaced` receives the addresses that
// are in no retry unit, and the caller keeps them in the queue.
bool SetRetry(RcpInfo& rcp, int code, int index, std::vector<std::string>* unplaced);

}  // namespace orvel::delivery
