// Filter: the content filter for one recipient's turn of the recipient
// pass (message_checks.h).
#include "receiver/content_filter.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/address_text.h"
#include "common/mailtext/header_reader.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"
#include "receiver/client_pass_list.h"
#include "receiver/effect_rules.h"
#include "receiver/filter_actions.h"
#include "receiver/filter_check.h"
#include "receiver/filter_rules.h"
#include "receiver/message_checks.h"
#include "receiver/quarantine_copy.h"
#include "receiver/receiver_settings.h"
#include "receiver/sender_identity.h"
#include "receiver/uri_blocklist.h"
#include "receiver/work_file.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderLinePiece = 1023;

// The From field names the account: one of its addresses (display names
// and comments are none) is the account's.
bool AddressesName(std::string_view value, std::string_view auth_user) {
  for (const std::string& address : common::AddressesOfList(value)) {
    if (SameAccount(platform::LowerCopy(address), auth_user)) return true;
  }
  return false;
}

// What one recipient's turn evaluates with.
class RuleLists {
 public:
  // Keeps a reference to ctx, so the object must not outlive it. The cache path derives from the
  // temp message path, so all turns of one message name the same cache.
  RuleLists(const ClientContext& ctx, const HeaderScan& scan) : ctx_(ctx) {
    const ReceiverSettings& s = Settings();
    facts_.envelope_sender = ctx.transaction.sender;
    facts_.message_id_domain = scan.message_id_domain;
    rbl_.default_depth = s.uri_rbl_depath;
    rbl_.program_folder = s.program_folder;
    rbl_.cache = ctx.temp_msg_path + ".uri";
    rbl_.ask = DnsBlocklistAsker();
  }

  // Reads the lists numbered from `first` (virus.dat, then mail.dat) of
  // `folder`; the rule that decides, if any.
  std::optional<FilterRule> Evaluate(int first, const std::string& folder, bool own_folder) {
    const ReceiverSettings& s = Settings();
    // A setting of 0 becomes batches of one rule.
    const std::size_t batch_size = std::max<std::size_t>(1, s.pattern_of_the_once);
    // Shared by both files: rules that did not fill a batch stay here while the next file is read,
    // and the check after the loop evaluates whatever remains. Without that last check a short
    // list would go unevaluated.
    std::vector<FilterRule> rules;
    std::optional<FilterRule> found;
    auto check = [&](std::vector<FilterRule>& batch) {
      for (FilterRule& r : batch) r.own_folder = own_folder ? folder : std::string();
      const int index = FilterCheck(ctx_.temp_msg_path, facts_, batch, rbl_);
      if (index >= 0) {
        // Copied out because the batch is a local that ends with this call.
        found = batch[static_cast<std::size_t>(index)];
        return true;
      }
      // Emptied after a batch without a match, so that the next one starts fresh and no rule is
      // checked twice.
      batch.clear();
      return false;
    };
    const char* names[] = {"virus.dat", "mail.dat"};
    for (int i = 0; i < 2; ++i) {
      const fs::path list = platform::PathNoCase(folder, names[i]);
      std::error_code ec;
      if (!fs::is_regular_file(list, ec)) continue;
      // Filter passes 0 for the program folder and 2 for a mailbox folder, so the log shows 0 and
      // 1 for the program's virus.dat and mail.dat, 2 and 3 for the recipient's.
      common::WriteReceiveLog(ctx_.tag, "Check Filter(" + std::to_string(first + i) + ") = " + list.string());
      bool stopped = false;
      ReadFilterRuleFile(list, s.mail_filter_up != 0, batch_size, rules,
                         [&](std::vector<FilterRule>& batch) { return stopped = check(batch); });
      if (stopped) return found;
    }
    if (!rules.empty()) check(rules);
    return found;
  }

 private:
  const ClientContext& ctx_;
  FilterMessageFacts facts_;
  UriBlocklistContext rbl_;
};

// The folder and the name are joined as plain text, so the temp folder setting must end with its
// separator. The name depends only on the message number and extension, so all turns of a message
// share one work file per extension.
fs::path WorkPath(const ClientContext& ctx, std::string_view extension) {
  return Settings().temp_folder + common::SpoolFileName(common::MessageName(ctx.msg_number), extension);
}

// The temp envelope with the recipients as they now stand.
void RewriteEnvelope(const ClientContext& ctx, const std::vector<std::string>& recipients) {
  // The envelope is read back first so that only its recipients change. The new text goes to a
  // work file that replaces the envelope only after a complete write; a failure is traced and not
  // reported to the caller.
  common::EnvelopeFile envelope;
  common::ReadEnvelopeFile(ctx.temp_rcp_path, envelope, common::EnvelopeReading::kAsWritten);
  envelope.recipients = recipients;
  const fs::path work = WorkPath(ctx, ".~CP");
  WorkFile file;
  if (!file.Create(work) || !file.Write(common::EnvelopeText(envelope)) ||
      !file.ReplaceFile(ctx.temp_rcp_path)) {
    common::DebugPrint("Filter() Tag: MoveFileEx(%s) err=(%d)\n", work.c_str(), errno);
  }
}

// The rule's Forward address, or empty (traced) when it is no address.
std::string ForwardOf(const FilterRule& rule) {
  std::string forward = UsableForwardAddress(rule.forward);
  if (forward.empty()) {
    common::DebugPrint("Filter() '%s': no usable Forward address, not redirected.\n", rule.name.c_str());
  }
  return forward;
}

MessageRewrite RewriteOf(const FilterRule& rule, int action) {
  MessageRewrite rewrite;
  rewrite.action = action;
  rewrite.tag = rule.tag;
  rewrite.warnings = rule.warnings;
  return rewrite;
}

std::vector<std::string> Notes(const FilterRule& rule) {
  return std::vector<std::string>(rule.warnings.begin(), rule.warnings.end());
}

// A rule of the program folder's lists: it acts on the whole message.
int ApplyMessageRule(ClientContext& ctx, FilterTurn& turn, const FilterRule& rule) {
  // The steps run in this order so that a quarantine copy shows the message and envelope after
  // redirection and rewriting. Action 1 refuses the message, yet the client refusal and the
  // quarantine copy still take place.
  const ReceiverSettings& s = Settings();
  const FilterLevel level = DecodeFilterLevel(rule.level);
  if (level.refuse_client) AppendEffectRefusal(s.program_folder, ctx.client_address_text);
  if (level.action >= 5 && level.action <= 7) {
    const std::string forward = ForwardOf(rule);
    if (!forward.empty()) {
      *turn.recipients = {forward};
      // The list now has one entry, so an index of 2, say, would point past its end.
      turn.index = 0;
      RewriteEnvelope(ctx, *turn.recipients);
    }
  }
  if (RewritesMessage(level.action)) {
    const fs::path work = WorkPath(ctx, ".~SG");
    common::DebugPrint("Filter() Tag: fopen(%s)\n", work.c_str());
    std::error_code ec;
    if (RewriteMessageFile(ctx.temp_msg_path, work, RewriteOf(rule, level.action))) {
      // The rename happens only after a complete rewrite; if it fails, the work file is removed
      // and the message stays as it was.
      fs::rename(work, ctx.temp_msg_path, ec);
      if (ec) fs::remove(work, ec);
    }
    common::DebugPrint("Filter() Tag: fclose(%s)\n", ctx.temp_msg_path.c_str());
  }
  if (level.quarantine) {
    const fs::path folder = rule.folder.empty()
                                ? ViruslogFolder()
                                : fs::path(s.program_folder) / fs::path(rule.folder);  // absolute wins
    KeepQuarantineCopy(folder, ctx.msg_number, ctx.temp_msg_path, ctx.temp_rcp_path, Notes(rule));
  }
  return level.action == 1 ? 0 : 1;
}

// A rule of the recipient's own lists: it acts on that recipient only.
void ApplyRecipientRule(ClientContext& ctx, FilterTurn& turn, const FilterRule& rule) {
  const FilterLevel level = DecodeFilterLevel(rule.level);
  // Refusal here marks just this recipient as dropped; the message goes on for the others.
  if (level.action == 1) turn.dropped = true;
  if (level.action >= 5 && level.action <= 7) {
    const std::string forward = ForwardOf(rule);
    if (!forward.empty()) {
      (*turn.recipients)[turn.index] = forward;
      RewriteEnvelope(ctx, *turn.recipients);
    }
  }
  if (RewritesMessage(level.action)) {
    const fs::path work = WorkPath(ctx, ".~SG");
    if (RewriteMessageFile(ctx.temp_msg_path, work, RewriteOf(rule, level.action))) {
      // The shared message is left alone, so other recipients do not see this rewrite. The path is
      // the same for each recipient, so the caller must be done with this copy before a later turn
      // rewrites again.
      turn.own_copy = work;
    }
  }
  if (level.quarantine) {
    // Without an own copy, also after a failed rewrite, the shared message is what gets kept.
    const fs::path message = turn.own_copy.empty() ? fs::path(ctx.temp_msg_path) : turn.own_copy;
    KeepQuarantineCopy(ViruslogFolder(), ctx.msg_number, message, ctx.temp_rcp_path, Notes(rule));
  }
}

}  // namespace

int FromHeaderNamesUser(const fs::path& message, std::string_view auth_user) {
  std::string from;
  // Stays false when the header has no From field, and the result is then 0, as for a foreign
  // address.
  bool found = false;
  // Lines of no field are passed over up to the header's empty line.
  common::HeaderReader reader(common::HeaderLimits{kHeaderLinePiece, 65536, false});
  common::ReadFileHeader(message, reader, [&](const common::HeaderField& field) {
    if (!field.Is("from")) return true;
    // The first From field is the one that counts.
    from = field.value;
    found = true;
    return false;
  });
  return found && AddressesName(from, auth_user) ? 1 : 0;
}

int CheckAuthFromHeader(const ClientContext& ctx, bool approvers_chosen) {
  const ReceiverSettings& s = Settings();
  fs::path source = ctx.temp_msg_path;
  if ((s.mail_approval != 0 || s.mail_approval_revers != 0) && !approvers_chosen &&
      !ctx.temp_msg_path.empty()) {
    std::string copy = ctx.temp_msg_path;
    // Only the last character changes: "B0000000012.MSG" becomes "B0000000012.MS$". The test for
    // an empty path above is needed because back() on an empty string is undefined.
    copy.back() = '$';
    std::error_code ec;
    if (fs::exists(copy, ec)) source = copy;
  }
  return FromHeaderNamesUser(source, ctx.auth_user);
}

int IsPassFilterAddress(std::string_view client_address) {
  return IsListedClient(Settings().program_folder, "passfilter.dat", client_address);
}

// Returns 0 to refuse the whole message and 1 to go on; a refusal by a recipient's own rule shows
// only in turn.dropped. The caller must pass the same turn for all recipients of a message, since
// its program list flags carry over while dropped and own_copy are reset on each call.
int Filter(ClientContext& ctx, FilterTurn& turn, const HeaderScan& scan) {
  turn.dropped = false;
  turn.own_copy.clear();
  const ReceiverSettings& s = Settings();
  // Stands before the switch and the exemption below, so neither of them turns the From check off.
  if (ctx.authenticated && ctx.from_sec_level >= 2 && CheckAuthFromHeader(ctx, turn.approvers_chosen) == 0) {
    common::WriteReceiveLog(ctx.tag, "Filter() From: header does not name the AUTH user.");
    return 0;
  }
  if (s.virus_check == 0 || IsPassFilterAddress(ctx.client_address_text) != 0) return 1;
  if (turn.recipients == nullptr || turn.index >= turn.recipients->size()) return 1;

  RuleLists lists(ctx, scan);
  if (!turn.program_lists_done) {
    // Set before evaluating, so the program lists run once per message even when no rule matches.
    turn.program_lists_done = true;
    if (const std::optional<FilterRule> rule = lists.Evaluate(0, s.program_folder, false)) {
      turn.program_rule_matched = true;
      return ApplyMessageRule(ctx, turn, *rule);
    }
  }
  // A message already decided by a program rule skips the own lists of the later recipients too.
  if (turn.program_rule_matched) return 1;

  // Refers into the list that ApplyRecipientRule may overwrite, so it must not be used after that
  // call.
  const std::string& recipient = (*turn.recipients)[turn.index];
  std::string folder;
  // A recipient that is not local or has no folder is subject to the program lists alone.
  if (common::IsLocalDomain(s.mailbox, recipient) == 0 ||
      common::GetBaseDirectory(s.mailbox, recipient, ctx.local_address_text, folder) == 0 || folder.empty()) {
    return 1;
  }
  if (const std::optional<FilterRule> rule = lists.Evaluate(2, folder, true)) {
    ApplyRecipientRule(ctx, turn, *rule);
  }
  return 1;
}

}  // namespace orvel::receiver
