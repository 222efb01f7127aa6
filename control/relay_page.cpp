/*
 * Converts the mailbox limit between its typed text and the two 32-bit halves in which it is
 * stored, and opens the rule files of the page. Read joins the halves, Validate tests the text and
 * Write splits the number again. Write needs text that Validate accepts, since it takes 0 for text
 * that cannot be parsed.
 */
#include "control/relay_page.h"

#include <charconv>

#include "admin/rule_file.h"
#include "admin/setting_catalogue.h"
#include "control/control_strings.h"

namespace orvel::control {

std::optional<std::uint64_t> ParseMailboxLimit(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > kMailboxLimitChars) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars takes no sign here and reports a value beyond 64 bits as an error; the end test
  // refuses trailing characters, so "12a" fails.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

RelayPageData RelayPageData::Read(const SheetValues& values) {
  RelayPageData d;
  d.max_size = values.mail_in_max_size;
  // The cast comes before the shift because a 32-bit value cannot be shifted by 32. High 1 and low
  // 0 give "4294967296".
  d.mailbox_limit = std::to_string((static_cast<std::uint64_t>(values.mail_in_box_size_high) << 32) |
                                   values.mail_in_box_size);
  d.rcpt_maximum = values.rcpt_maximum;
  return d;
}

std::optional<gui::FieldError> RelayPageData::Validate(const gui::Texts& texts) const {
  if (!ParseMailboxLimit(mailbox_limit)) {
    return gui::FieldError{"mailbox_limit", std::string(texts(kMsgEnterMailboxLimit))};
  }
  return std::nullopt;
}

std::string RelayPageData::Write(const common::AdminSettings& s) const {
  namespace setting = admin::setting;
  const std::uint64_t limit = ParseMailboxLimit(mailbox_limit).value_or(0);
  admin::SettingWrites writes(s);
  writes.Write(setting::kMailInMaxSize, max_size);
  // A limit of 5000000000 is stored as low 705032704 and high 1.
  writes.Write(setting::kMailInBoxSize, static_cast<std::uint32_t>(limit & 0xFFFFFFFFu));
  writes.Write(setting::kMailInBoxSizeHigh, static_cast<std::uint32_t>(limit >> 32));
  writes.Write(setting::kRcptMaximum, rcpt_maximum);
  return writes.failed();
}

std::string RelayPage::Caption() const { return std::string(context_.texts(kPageRelay)); }

void RelayPage::OnSettingTable() { admin::EditRuleFile(context_, ui_, admin::RuleFile::kEffect); }
void RelayPage::OnOrdb() { admin::EditRuleFile(context_, ui_, admin::RuleFile::kOrdb); }
void RelayPage::OnTrustedIps() { admin::EditRuleFile(context_, ui_, admin::RuleFile::kPassDb); }

}  // namespace orvel::control
