// The inlog: one line per queued message in the spool's inlog folder (one
// file a day), naming the message, the time, the client and its HELO name,
// and the envelope's sender and recipients.
#include <filesystem>
#include <string>
#include <vector>

#include "common/service/event_source.h"
#include "common/service/receive_log.h"
#include "common/service/service_frame.h"
#include "common/service/throttled_warning.h"
#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "platform/files/text_file.h"
#include "receiver/accept_log.h"
#include "receiver/end_of_data_steps.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

// "<B%010lu@host> [stamp] client helo", then each line of the envelope
// after the first from its first blank on: " sender", " recipient" ...
std::string InlogLine(const ClientContext& ctx, const common::EnvelopeFile& envelope) {
  std::string line = "<" + common::MessageName(ctx.msg_number) + "@" + ctx.local_name + "> [" +
                     common::LogTimeStamp(LocalTimeNow()) + "] " + ctx.client_address_text + " " +
                     ctx.helo_name;
  const std::vector<std::string> lines = common::EnvelopeLines(envelope);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (const auto value = common::LineValue(lines[i])) {
      line += ' ';
      line += *value;
    }
  }
  return line;
}

}  // namespace

void WriteInlog(const ClientContext& ctx, const common::EnvelopeFile& envelope) {
  const ReceiverSettings& s = Settings();
  if (s.mail_inlog_enabled == 0) return;
  std::filesystem::path folder = std::filesystem::path(s.spool_root) / "inlog";
  if (s.clustering != 0) folder /= s.computer_name;
  const std::filesystem::path file = folder / (common::LogDayName(LocalTimeNow()) + ".log");
  if (!platform::AppendLogLine(file, InlogLine(ctx, envelope)) && s.vlog != 0 &&
      common::LogWriteWarningDue(kEventInlogFailed)) {
    common::ReportEventLog("inlog write fail.", kEventInlogFailed, kServiceName,
                           platform::EventType::kWarning);
  }
}

}  // namespace orvel::receiver
