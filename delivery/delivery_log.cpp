/*
 * Writes the delivery logs and the trace output. The log functions test their setting first, so a
 * disabled log costs no formatting, then build one line and hand it to AppendLine, which lets one
 * thread at a time write a given log kind. The three sender traces share WriteSenderLog and end in
 * the same log, differing only in the settings that enable them. VerboseTrace bypasses the files
 * and goes to the debug output.
 */
#include "delivery/delivery_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "common/service/receive_log.h"
#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "common/service/throttled_warning.h"
#include "delivery/agent_state.h"
#include "platform/files/text_file.h"

namespace orvel::delivery {

namespace {

struct LogInfo {
  const char* folder;
  const char* fail_event_text;
  DWORD fail_event;
};

// The rows are picked by the numeric value of LogKind, so their order must follow the enum. A new
// kind needs a row here and a further mark in Busy.
const LogInfo& Info(LogKind kind) {
  static const LogInfo kInfo[] = {
      {"outlog", "outllog write fail.", 104},
      {"outlocallog", "outlocallog write fail.", 103},
      {"faillog", "faillog write fail.", 105},
      {"senderlog", "senderlog write fail.", 102},
  };
  return kInfo[static_cast<int>(kind)];
}

// One busy mark per log kind: one thread writes a given log at a time.
std::timed_mutex& Busy(LogKind kind) {
  static std::timed_mutex marks[4];
  return marks[static_cast<int>(kind)];
}

std::tm LocalNow(int* millis = nullptr) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  if (millis != nullptr) {
    *millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  }
  return local;
}

// Takes the caller's `local` rather than reading the clock, so the path is built from the same
// moment as the stamp in the line, however long the wait for the mark was.
void AppendLine(LogKind kind, const std::tm& local, std::string_view line) {
  std::timed_mutex& busy = Busy(kind);
  // Waiting in 1 ms steps lets a thread notice a service stop; the line is then dropped instead of
  // delaying the shutdown.
  while (!busy.try_lock_for(std::chrono::milliseconds(1))) {
    if (Stopping()) return;
  }
  std::lock_guard<std::timed_mutex> guard(busy, std::adopt_lock);
  // The file stays open for the next line (reopened after a rotation or a
  // failed write); a log that cannot be opened is passed over.
  const platform::LogAppend written = platform::AppendLogRecord(LogFilePath(kind, local), line, 0644);
  const LogInfo& info = Info(kind);
  if (written == platform::LogAppend::kWriteFailed && Settings().vlog != 0 &&
      common::LogWriteWarningDue(info.fail_event)) {
    common::ReportEventLog(info.fail_event_text, info.fail_event, "%s", platform::EventType::kWarning);
  }
}

std::string Vformat(const char* format, va_list args) {
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it works on a copy and `args` stays fresh
  // for the second pass.
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  // The result excludes the terminating null: 511 characters still fit in the buffer, 512 need the
  // second pass.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// The pointer refers into rcp.mFrom, so it holds only while that string is unchanged. The "-"
// keeps the sender's place filled in the log line.
const char* SenderOf(const RcpInfo& rcp) {
  if (rcp.mFrom.empty() || rcp.mFrom[0] == '\r' || rcp.mFrom[0] == '\n') return "-";
  return rcp.mFrom.c_str();
}

// Declared apart from its definition because GCC does not accept the attribute after a
// definition's declarator; it makes the compiler check arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Vformat(format, args);
  va_end(args);
  return text;
}

void SentLine(LogKind kind, const char* trace_name, const RcpInfo& rcp, const std::string& to) {
  VerboseTrace("[%s] %s() thread=%d.\n", rcp.mQueueId.c_str(), trace_name, Agent().run_threads.load());
  SenderTrace("[%s] %s() thread=%d.\n", rcp.mQueueId.c_str(), trace_name, Agent().run_threads.load());
  const std::tm local = LocalNow();
  AppendLine(
      kind, local,
      Format("%s sent on [%s] to %s %s from %s to %s\n", rcp.mMsgId.c_str(), LogTimeStamp(local).c_str(),
             rcp.mServerIP.c_str(), rcp.mServer.c_str(), SenderOf(rcp), to.c_str()));
}

}  // namespace

std::string LogFilePath(LogKind kind, const std::tm& local) {
  const AgentSettings& s = Settings();
  // Only the sender log can be split by hour; the other kinds pass false whatever senderlog_unit
  // says.
  const bool hourly = kind == LogKind::kSender && s.senderlog_unit != 0;
  return common::DayLogPath(s.spool_root, Info(kind).folder, s.clustering != 0, s.computer_name, local,
                            hourly)
      .string();
}

void outlog(const RcpInfo& rcp) {
  if (Settings().mail_outlog_enabled == 0) return;
  std::string sent_to = rcp.mSentTo;
  while (!sent_to.empty() && sent_to.back() == ' ') sent_to.pop_back();
  SentLine(LogKind::kOut, "outlog", rcp, sent_to);
}

void outlocallog(const RcpInfo& rcp) {
  if (Settings().mail_send_locallog_enabled == 0) return;
  SentLine(LogKind::kOutLocal, "outlocallog", rcp, rcp.mTo);
}

void faillog(RcpInfo& rcp) {
  if (Settings().mail_faillog_enabled == 0) return;
  VerboseTrace("[%s] faillog() thread=%d.\n", rcp.mQueueId.c_str(), Agent().run_threads.load());
  SenderTrace("[%s] faillog() thread=%d.\n", rcp.mQueueId.c_str(), Agent().run_threads.load());
  // Shortens the caller's mAnswer itself, to keep the record on one line: "550 no\r\nmore" becomes
  // "550 no". With the log disabled the answer stays whole.
  if (std::size_t end = rcp.mAnswer.find_first_of("\r\n"); end != std::string::npos) {
    rcp.mAnswer.resize(end);
  }
  const std::tm local = LocalNow();
  AppendLine(LogKind::kFail, local,
             Format("%s send fail on [%s] from %s to %s [%s]\n", rcp.mMsgId.c_str(),
                    LogTimeStamp(local).c_str(), rcp.mFrom.c_str(), rcp.mTo.c_str(), rcp.mAnswer.c_str()));
}

// Does not test any setting; the callers do. It adds no line end either, so the text must bring
// its own. The length is passed because a string_view need not end in a null.
void WriteSenderLog(std::string_view text) {
  int millis = 0;
  const std::tm local = LocalNow(&millis);
  AppendLine(LogKind::kSender, local,
             Format("[%02d:%02d:%02d:%03d] %.*s", local.tm_hour, local.tm_min, local.tm_sec, millis,
                    static_cast<int>(text.size()), text.data()));
}

void SenderTrace(const char* format, ...) {
  if (Settings().senderlog_enabled == 0) return;
  va_list args;
  va_start(args, format);
  std::string text = Vformat(format, args);
  va_end(args);
  WriteSenderLog(text);
}

void SenderTrace2(const char* format, ...) {
  // Needs exactly 2, while SenderTrace accepts any nonzero value.
  if (Settings().senderlog_enabled != 2) return;
  va_list args;
  va_start(args, format);
  std::string text = Vformat(format, args);
  va_end(args);
  WriteSenderLog(text);
}

void SenderTraceAny(const char* format, ...) {
  if (Settings().senderlog_enabled == 0 && Settings().sender2log_enabled == 0) return;
  va_list args;
  va_start(args, format);
  std::string text = Vformat(format, args);
  va_end(args);
  WriteSenderLog(text);
}

void VerboseTrace(const char* format, ...) {
  if (!Verbose()) return;
  va_list args;
  va_start(args, format);
  std::string text = Vformat(format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not read as a format.
  common::DebugPrint("%s", text.c_str());
}

}  // namespace orvel::delivery
