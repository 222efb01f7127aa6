/*
 * Builds the text lines that describe an AgentSettings record. SettingsDump first fetches the
 * pending features, since the common dump object takes them at construction. It then adds the
 * account-source and directory lines through shared helpers, adds the remaining settings call by
 * call, and takes the result from Finish. Values are turned into text here, so this code decides
 * whether a number reads as signed and which word stands for an empty text.
 */
#include "delivery/agent_settings_dump.h"

#include <cstdint>

#include "common/settings/settings_dump.h"
#include "delivery/pending_features.h"

namespace orvel::delivery {

namespace {

// Zero-pads on the left and never cuts: Padded(42, 10) gives "0000000042", while a text longer
// than the width stays whole. The size test must come before the subtraction, which is unsigned
// and would wrap to a huge count.
std::string Padded(unsigned long value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

std::vector<std::string> SettingsDump(const AgentSettings& s) {
  const std::vector<common::PendingFeature> pending = PendingFeatures(s);
  common::SettingsDump dump(20, pending);
  common::DumpAccountSource(dump, s, s.ldap != 0);
  common::DumpDirectoryRetries(dump, s, s.ldap != 0);
  dump.Item("MX Cache live time", std::to_string(s.mx_cash_live_time) + "(s)");
  dump.Item("Smtp over SSL", common::YesNoText(s.used_ssl));
  dump.OnOff("STARTTLS", s.used_starttls);
  dump.Item("Host IP version", common::AddressFamilyText(s.address_family));
  dump.Item("Inbox MSG Encode", s.inbox_data != 0 ? "Encode" : "Plain");
  dump.OnOff("ESMTP", s.esmtp);
  // An empty text gets a visible word, so the line does not look cut off.
  dump.Item("SMTP AUTH", s.smtp_auth_mode.empty() ? "No" : s.smtp_auth_mode);
  dump.Item("SMTP AUTH ID", s.smtp_auth_id.empty() ? "(null)" : s.smtp_auth_id);
  // The mask has a fixed length, so it shows that a password is set but not how long it is.
  dump.Item("SMTP AUTH PASS", s.smtp_auth_pass.empty() ? "(null)" : "**********");
  // Reads the DWORD as a signed 32-bit value: 0xFFFFFFFF prints as -1, not 4294967295.
  auto number = [](DWORD value) { return std::to_string(static_cast<std::int32_t>(value)); };
  dump.Item("Resending interval", number(s.timeout) + "(s)");
  dump.Item("Resending rule", s.retry_rule != 0 ? "multiple" : "constant");
  dump.Item("Resending refusal", number(s.send_refusal_time) + "(times)");
  dump.Item("Resending abnormal", number(s.send_max_retry_time) + "(h)");
  dump.Item("Resending non-res", number(s.send_other_time) + "(h)");
  dump.Item("Send socket buff", common::SocketBufferText(s.send_data_buffer_size));
  dump.Item("Send Data Timer", common::TimerText(s.send_data_timeout));
  dump.Item("Recv Data Timer", common::TimerText(s.recv_data_timeout));
  dump.Item("SMTP Gateway", s.send_gateway);
  dump.OnOff("Fowarding all mail to SMTP Gateway", s.mail_forward);
  dump.OnOff("SMTP Gateway after DNS query", s.mail_forward2);
  dump.Item("Postmaster", s.post_master);
  dump.OnOff("Fail reports", s.local_failures_to_postmaster);
  dump.Item("Smtp Port", number(s.port_no));
  dump.Item("MailGroup", "\"" + s.mail_group + "\"");
  dump.EntriesOnOneLine("LocalDomain List ", s.domain_names_are_local);
  dump.EntriesOnOneLine("Carbon Copy List ", s.mail_in_copy);
  // With thread_type 0 the line says 1 whatever max_thread holds.
  dump.Item("Thread Type", s.thread_type != 0 ? "multi=" + number(s.max_thread) : "single=1");
  dump.Item("ML max of divide", number(s.max_divide));
  dump.Item("domain of divide", number(s.domain_divide));
  dump.Item("MailInMaxSize", number(s.mail_in_max_size));
  dump.Item("MailInBoxSize", number(s.mail_in_box_size));
  dump.Item("ReceivedHeader", number(s.received));
  // Ten digits hold the largest 32-bit value, 4294967295, so such ids keep one width. This number
  // is printed unsigned, unlike those that go through the lambda.
  dump.Item("LastMsgId", Padded(s.last_msg_id, 10));
  dump.Item("MailQueueDir", "incoming/");
  dump.Item("MailSpoolDir", s.spool_root);
  dump.Item("MailBoxDir", s.mail_in_box_dir);
  dump.Item("Program Path", s.program_folder);
  dump.Item("NameServer", s.name_server);
  dump.OnOff("OutLog", s.mail_outlog_enabled);
  dump.OnOff("OutLocalLog", s.mail_send_locallog_enabled);
  dump.OnOff("FailLog", s.mail_faillog_enabled);
  // The signed test also shows values with the top bit set as "off"; 3 gives "Level 3".
  dump.Item("SenderLog", static_cast<std::int32_t>(s.senderlog_enabled) < 1
                             ? std::string("off")
                             : "Level " + number(s.senderlog_enabled));
  // Every value other than 0 and 1 falls into the last case.
  dump.Item("UseTimeFileEnabled", s.use_time_file_enabled == 0   ? "off"
                                  : s.use_time_file_enabled == 1 ? "on(TO)"
                                                                 : "on(FROM & TO)");
  dump.Item("UseTimeFile", s.use_time_file);
  return dump.Finish();
}

}  // namespace orvel::delivery
