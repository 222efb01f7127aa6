// The delivery agent's daily logs in the spool: outlog (one line per SMTP
// transaction that delivered), outlocallog (one line per local delivery),
// faillog (one line per delivery report) and senderlog (traces of the queue
// engine and, on request, of the SMTP client). outlog, outlocallog and
// faillog are read by the log analyzer and the web user manager, so their
// line forms are fixed.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "common/service/receive_log.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

enum class LogKind { kOut, kOutLocal, kFail, kSender };

// "%02d/%s/%04d:%02d:%02d:%02d" (day, English month, year, time).
using common::LogTimeStamp;
// The log file of a line written at `local`: <spool><folder>/[<computer>/]
// yymmdd.log, or yymmdd_hh.log for an hourly senderlog.
std::string LogFilePath(LogKind kind, const std::tm& local);

// Each returns at once when its log is off.
void outlog(const RcpInfo& rcp);
void outlocallog(const RcpInfo& rcp);
// Cuts rcp.mAnswer at its first line end, in place.
void faillog(RcpInfo& rcp);

// Appends one senderlog line: "[hh:mm:ss:mmm] " and the text unchanged
// (callers end it with a line end). Does not test the settings.
void WriteSenderLog(std::string_view text);

// printf-style traces:
//  SenderTrace      - senderlog when SenderlogEnabled is non-zero;
//  SenderTrace2     - senderlog when SenderlogEnabled is 2;
//  SenderTraceAny   - senderlog when SenderlogEnabled or Sender2logEnabled;
//  VerboseTrace     - console in debug mode.
void SenderTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SenderTrace2(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SenderTraceAny(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VerboseTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvel::delivery
