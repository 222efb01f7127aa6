/*
 * Runs the commands written in the body of a mail sent to a list's request address.
 * ProcessListRequest builds one CommandMail per call, whose Run takes the locks, reads the mail,
 * checks the subject's code and then passes the body lines to Command one at a time. The handlers
 * append what they did to a shared journal, which is queued last as the answer to the sender. A
 * mail that could not be queued sets a shared failure flag, and Run then asks the caller to try
 * later instead of sending the journal.
 */
#include "delivery/list_commands.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "common/lists/list_archive.h"
#include "common/lists/list_store.h"
#include "common/mailtext/header_reader.h"
#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/rfc822_date.h"
#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/alias_list_resolution.h"
#include "delivery/delivery_log.h"
#include "delivery/exclusive_locks.h"
#include "delivery/file_helpers.h"
#include "delivery/list_articles.h"
#include "delivery/list_codes.h"
#include "delivery/list_distribution.h"
#include "delivery/list_keys.h"
#include "mirror/list_members.h"
#include "mirror/reserved_name.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

// Body text beyond this length is split, and each piece reaches the command loop as a line of its
// own.
constexpr std::size_t kCommandLine = 511;
// Only its length is used when the list name is cut from the recipient address.
constexpr std::string_view kRequest = "-request";

constexpr std::string_view kHelpText =
    "This mailing list processor understands the following commands:\n\n"
    "HELP\nProduces this message\n\n"
    "KEYGEN\nThe key generation of the 'join(subscribe)' and the 'leave(unsubscribe)' for the moderator.\n"
    "(moderator only).\n\n"
    "JOIN [listname [address]]\nSubscribe to mailing list\n\n"
    "LEAVE [listname [address]]\nUnsubscribe from mailing list\n\n"
    "STOP\nStop processing commands (eg to avoid processing your signature)\n\n"
    "SUBSCRIBE [listname [address]]\nSubscribe to mailing list\n\n"
    "UNSUBSCRIBE [listname [address]]\nUnsubscribe from mailing list\n\n"
    "LIST\nRequires a member list(moderator only).\n\n";
constexpr std::string_view kArticleHelp =
    "ARTICLE [index [ALL or begin(.-end no.)]]\nGet article index.\n\n"
    "ARTICLE [list [ALL or begin(-end no.)]]\nGet article list.\n\n"
    "ARTICLE [delete [ALL begin(-end no.)]]\nDelete article.(moderator only).\n\n";
constexpr std::string_view kHelpEnd =
    "Commands should be placed in the body of the mail message.\n\n"
    "If you have problems with this mailing list processor, you\n";
// Told to a sender with the moderator's address whose mail carries no valid moderator code.
constexpr std::string_view kNoKeygen = "\nThere is not a 'KEYGEN'.\n\n";

struct CommandSettings {
  DWORD list_control_name_mach = 1;
  DWORD no_reply = 0;
  DWORD moderator_control_join = 0;
  DWORD moderator_control_leave = 0;
  std::string moderator;
  std::string charset;
  // Minutes a moderator code lasts. 0 has two effects: codes get the default life, and a held JOIN
  // or LEAVE from the moderator's address is let past the hold without a code.
  DWORD moderator_key = 0;
  DWORD bounce_action = 0;
  std::string bounces_to;
};

CommandSettings ReadCommandSettings(const std::string& key) {
  CommandSettings s;
  s.list_control_name_mach = common::GetRegDword(key, "ListControlNameMach", 1);
  s.no_reply = common::GetRegDword(key, "NoReply", 0);
  s.moderator_control_join = common::GetRegDword(key, "ModeratorControlJoin", 0);
  s.moderator_control_leave = common::GetRegDword(key, "ModeratorControlLeave", 0);
  s.moderator = common::GetRegString(key, "Moderator", "");
  s.charset = common::GetRegString(key, "CharSet", "");
  s.moderator_key = common::GetRegDword(key, "ModeratorKey", 0);
  s.bounce_action = common::GetRegDword(key, "BounceAction", 0);
  s.bounces_to = common::GetRegString(key, "BouncesTo", "");
  return s;
}

// What the header of the command mail tells.
struct MailHeader {
  std::string subject;
  bool automatic = false;  // Auto-Submitted other than "no", Precedence bulk/list/junk
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A field of the command mail; continuation lines are joined without the
// blanks that begin them.
void NoteField(MailHeader& header, const common::HeaderField& field) {
  // The last subject field wins, while `automatic` is only ever set: a later "Auto-Submitted: no"
  // does not take it back.
  const std::string joined = field.Joined();
  if (field.Is("subject")) {
    header.subject = std::string(Trim(joined));
  } else if (field.Is("auto-submitted")) {
    if (!platform::NameEqualNoCase(Trim(joined), "no")) header.automatic = true;
  } else if (field.Is("precedence")) {
    const std::string_view value = Trim(joined);
    for (std::string_view bulk : {"bulk", "list", "junk"})
      if (platform::NameEqualNoCase(value, bulk)) header.automatic = true;
  }
}

// The words of a command line: the command, the list argument and the
// address argument.
struct CommandLine {
  std::string command, list, address;
};

// Takes two blank-separated words and leaves all the rest as the address, so blanks inside it
// survive for CheckAddress to judge. ARTICLE uses the same slots differently: "ARTICLE list 5-9"
// puts "list" into the list field and "5-9" into the address field.
CommandLine ParseListCommand(std::string_view line) {
  const auto next_word = [&line]() {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Without a further blank the search gives npos; the minimum turns that into the rest of the
    // line, and an exhausted line gives empty words.
    const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
    std::string word(line.substr(0, end));
    line.remove_prefix(end);
    return word;
  };
  CommandLine c;
  c.command = next_word();
  c.list = next_word();
  c.address = std::string(Trim(line));
  return c;
}

bool SameAddress(std::string_view a, std::string_view b) {
  // An empty first address equals nothing, so a mail with no sender is not taken for the moderator
  // of a list that has none.
  return !a.empty() && platform::NameEqualNoCase(a, b);
}

// The address check of a command's address: 0 usable, 2 invalid, 3 too long.
int CheckAddress(std::string_view address) {
  if (address.size() > mirror::kMaxMemberLength) return 3;
  const std::size_t at = address.find('@');
  // Exactly one at sign is allowed. A space is refused in the domain but passes in the local part,
  // where IsSafeName has the last word.
  if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return 2;
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (local.empty() || domain.empty()) return 2;
  for (unsigned char c : domain)
    if (c <= ' ' || c > 0x7f) return 2;
  for (unsigned char c : local)
    if (c < ' ' || c > 0x7f) return 2;
  // It becomes a key name.
  return platform::IsSafeName(address) ? 0 : 2;
}

bool SystemIsJapanese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is set and not empty decides alone: LC_ALL=C gives false even with
    // LANG=ja_JP.
    if (value != nullptr && *value != '\0') return std::string_view(value).substr(0, 2) == "ja";
  }
  return false;
}

// Expects bare line feeds, as the texts built here use; a CR LF already in the text would come out
// as CR CR LF.
std::string CrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One command mail being processed. The sender, request address, list names and settings are fixed
// at construction, so all its commands see the same values. ReadMail fills the header and body,
// ReadCode then fills the moderator flag, and the command handlers rely on both. The journal, the
// article count, the request counter and the failure flag build up over the whole mail.
class CommandMail {
 public:
  CommandMail(RcpInfo& rcp, const std::string& list, int index)
      : rcp_(rcp),
        list_(list),
        index_(index),
        sender_(rcp.mFrom),
        request_(rcp.mTo),
        settings_(ReadCommandSettings(ListKeyPath(list))),
        domain_(CurrentDomain(rcp)),
        layer_(common::AdminSettingsOptions{true, false}, common::Clustering(), common::SpoolRoot()),
        store_(layer_) {
    local_ = ListLocalName(list);
    // The list of this mail: the recipient before its at sign less
    // "-request", with the recipient's domain.
    std::string name(request_.substr(0, request_.find('@')));
    if (name.size() > kRequest.size()) name.resize(name.size() - kRequest.size());
    own_list_name_ = name;
    own_list_ = name + "@" + domain_;
    folder_ = SpoolPath("lists") + WorkFolderName() + "/";
  }

  int Run();

 private:
  [[nodiscard]] std::string WorkFolderName() const {
    return common::Clustering() != 0 ? mirror::WithReservedPrefix(request_) : request_;
  }
  [[nodiscard]] std::string RequestAddress() const { return local_ + "-request@" + domain_; }
  [[nodiscard]] bool IsModerator() const { return SameAddress(sender_, settings_.moderator); }
  // Needs both the moderator's sender address and a valid code in the subject; neither is enough
  // by itself.
  [[nodiscard]] bool ModeratorProved() const { return IsModerator() && moderator_code_; }

  bool ReadMail();
  void ReadCode();
  bool Command(const std::string& line);  // false: read no further command
  void Join(const CommandLine& c, bool join);
  void List();
  bool Article(const CommandLine& c);
  [[nodiscard]] std::string ListOf(const CommandLine& c) const;
  // The list whose members a command changes: `list`, or `list` cut at its
  // at sign when only that names a list; empty when neither does.
  [[nodiscard]] std::string StoredList(const std::string& list) const;
  [[nodiscard]] bool ConfirmedBy(ListCodeKind kind, const std::string& list,
                                 const std::string& address) const;
  void SendModeratorRequest(bool join, const std::string& list, const std::string& address);
  void SendConfirmRequest(bool join, const std::string& list, const std::string& address);
  bool QueueMail(const std::string& base, const std::string& text, const std::string& from,
                 const std::string& to);
  std::string NextRequestName();
  // The header of a mail the processor queues; `reply` marks the journal,
  // the one answer to the command mail, as an automatic reply.
  [[nodiscard]] std::string Head(std::string_view subject, const std::string& from, const std::string& to,
                                 bool charset, bool reply) const;

  RcpInfo& rcp_;
  const std::string list_;
  const int index_;
  const std::string sender_;
  const std::string request_;
  const CommandSettings settings_;
  const std::string domain_;
  // Must stay declared before store_, which is constructed from it: members are built in the order
  // of their declaration.
  common::AdminSettings layer_;
  common::ListStore store_;
  std::string local_;
  std::string own_list_name_;
  std::string own_list_;
  std::string folder_;
  MailHeader header_;
  std::vector<std::string> body_;
  bool moderator_code_ = false;
  std::string code_;  // the subject's code text
  std::string journal_;
  // The number last tried for a request name; NextRequestName counts it up.
  int requests_ = 0;
  // Once set it stays set, and Run ends with the try-later result even if later commands succeed.
  bool failed_ = false;
  ArticleMail articles_;
};

// Feeds pieces to the header reader until the header ends, then collects the body lines. False
// means the file could not be opened or a read failed; the caller must not run commands from what
// was gathered so far.
bool CommandMail::ReadMail() {
  common::LinePieceReader reader(fs::path(rcp_.mMSG));
  if (!reader.is_open()) return false;
  std::string piece;
  // Lines of no field are passed over up to the header's empty line.
  common::HeaderReader header(common::HeaderLimits{0, 65536, false});
  bool line_start = true;
  while (reader.Next(kCommandLine, piece)) {
    // Tells whether this piece begins a line or goes on with a long one. Without it, the middle of
    // a long header line could be taken for a new field.
    const bool starts = line_start;
    line_start = !piece.empty() && piece.back() == '\n';
    if (!header.ended()) {
      const common::HeaderLineKind kind = header.Line(piece, !starts);
      for (common::HeaderField field; header.Next(field);) NoteField(header_, field);
      // The empty line that ends the header becomes the first body line and shows up as a blank
      // line in the journal.
      if (kind == common::HeaderLineKind::kEnd) body_.emplace_back();
      continue;
    }
    // A piece of a long line is taken as a line of its own.
    body_.emplace_back(common::CutAtLineEnd(piece));
  }
  // A mail that ends within its header still has its last field pending; Finish releases it for
  // the loop below.
  header.Finish();
  for (common::HeaderField field; header.Next(field);) NoteField(header_, field);
  return !reader.failed();
}

void CommandMail::ReadCode() {
  code_ = CodeOfSubject(header_.subject);
  ListCode code;
  if (code_.empty() || !ReadListCode(code_, code)) return;
  const std::uint32_t minutes =
      settings_.moderator_key != 0 ? settings_.moderator_key : kDefaultModeratorMinutes;
  // The moderator's address is compared exactly, case included, so a code made before the
  // Moderator setting changed no longer counts. The current ModeratorKey also caps the life of
  // codes already handed out.
  moderator_code_ = code.kind == ListCodeKind::kModerator && platform::NameEqualNoCase(code.list, list_) &&
                    !settings_.moderator.empty() && code.address == settings_.moderator &&
                    ListCodeIsCurrent(code, std::time(nullptr), minutes);
}

// Reads the subject's code afresh and requires the kind, list and address all to fit, so consent
// to join cannot be used to leave, nor for another address.
bool CommandMail::ConfirmedBy(ListCodeKind kind, const std::string& list, const std::string& address) const {
  ListCode code;
  if (code_.empty() || !ReadListCode(code_, code)) return false;
  return code.kind == kind && platform::NameEqualNoCase(code.list, list) &&
         SameAddress(code.address, address) && ListCodeIsCurrent(code, std::time(nullptr), kConfirmMinutes);
}

// Builds the header with bare line feeds, including the empty line that ends it; QueueMail
// converts the whole text later. A configured charset goes before the one chosen by the system's
// language, and with neither the Content-Type line is left out.
std::string CommandMail::Head(std::string_view subject, const std::string& from, const std::string& to,
                              bool charset, bool reply) const {
  std::string text = "Subject: " + std::string(subject) + "\n";
  text += "From: " + from + "\n";
  text += "To: " + to + "\n";
  if (charset) {
    if (!settings_.charset.empty()) {
      text += "Content-Type: text/plain; charset=\"" + settings_.charset + "\"\n";
    } else if (SystemIsJapanese()) {
      text += "Content-Type: text/plain; charset=\"iso-2022-jp\"\n";
    }
  }
  text += "Message-Id: <" + rcp_.mMsgId + ">\n";
  text += "Date: " + common::MakeRfc822Date() + "\n";
  if (reply) text += "Auto-Submitted: auto-replied\n";
  text += "\n";
  return text;
}

std::string CommandMail::NextRequestName() {
  while (true) {
    std::string base = rcp_.mQueueId + common::NameTag('T', ++requests_, 4);
    // Either file of a pair blocks the name, so the mails of an earlier, interrupted run are not
    // overwritten: with "-T0001" taken, "-T0002" is tried next.
    if (!FileExistsNoCase(folder_, common::MessageFileName(base)) &&
        !FileExistsNoCase(folder_, common::EnvelopeFileName(base)))
      return base;
  }
}

bool CommandMail::QueueMail(const std::string& base, const std::string& text, const std::string& from,
                            const std::string& to) {
  // The message is published before its envelope, and no envelope is written when that fails.
  if (!platform::PublishFile(folder_ + common::MessageFileName(base), CrLf(text))) return false;
  RcpInfo copy = rcp_;
  // The copy is only a source of values for the new envelope and must not carry the command mail's
  // open stream along.
  copy.mRcpStream = nullptr;
  copy.mFrom = from;
  copy.mTo = to;
  const std::string envelope = folder_ + common::EnvelopeFileName(base);
  // An envelope that names the recipient already (written before an
  // interruption) is as good as a new one.
  return SetRCPFile(copy, envelope, false) == 1 || PathExists(envelope);
}

void CommandMail::SendModeratorRequest(bool join, const std::string& list, const std::string& address) {
  const std::string word = join ? "JOIN" : "LEAVE";
  const std::string from = RequestAddress();
  std::string text = Head(word + " Request", from, settings_.moderator, false, false);
  text += "The following request from '" + sender_ + "' has been received\n";
  text += "by the ORVEL Mailing List Server at " + domain_ + ".\n\n";
  // The line the moderator sends back names the address to change.
  text += "\n" + word + " " + list + " " + address + "\n.\n";
  if (!QueueMail(NextRequestName(), text, from, settings_.moderator)) failed_ = true;
}

void CommandMail::SendConfirmRequest(bool join, const std::string& list, const std::string& address) {
  ListCode code;
  code.kind = join ? ListCodeKind::kJoin : ListCodeKind::kLeave;
  code.list = list_;
  code.address = address;
  code.made = std::time(nullptr);
  code.minutes = kConfirmMinutes;
  // Without a code the recipient could not prove consent, so nothing is queued and the whole mail
  // is marked as failed.
  const std::string text_code = MakeListCode(code);
  if (text_code.empty()) {
    failed_ = true;
    return;
  }
  const std::string word = join ? "JOIN" : "LEAVE";
  std::string text =
      Head(word + " Confirmation [no:" + text_code + "]", RequestAddress(), address, false, false);
  text += "'" + sender_ + "' asked the ORVEL Mailing List Server at " + domain_ + "\n";
  text += std::string(join ? "to add '" : "to remove '") + address + (join ? "' to the " : "' from the ") +
          list + " list.\n\n";
  text += "To agree, reply to this mail keeping its subject, with this line in its body:\n\n";
  text += word + " " + list + " " + address + "\n\n";
  text += "Otherwise nothing changes; the request is void after " + std::to_string(kConfirmMinutes / 60) +
          " hours.\n";
  // Nobody is to be told when this cannot be delivered.
  if (!QueueMail(NextRequestName(), text, "", address)) failed_ = true;
}

// Without a list argument the mail's own list is meant. "news" becomes "news@" and the recipient's
// domain, while a name that has an at sign is kept as typed.
std::string CommandMail::ListOf(const CommandLine& c) const {
  std::string list = c.list.empty() ? own_list_name_ : c.list;
  if (list.find('@') == std::string::npos) list += "@" + domain_;
  return list;
}

std::string CommandMail::StoredList(const std::string& list) const {
  if (store_.ListExists(list)) return list;
  const std::string cut = list.substr(0, list.find('@'));
  // A name without an at sign equals its own cut form, so it is not looked up twice.
  return cut != list && store_.ListExists(cut) ? cut : std::string();
}

// Handles joining and leaving in stages: the moderator's hold, the form of the address, the list's
// existence, present membership, consent, and then the change. The first stage that does not pass
// writes its answer and returns, so the store is changed only at the very end. Consent comes after
// the membership check, which spares an address a request that would change nothing.
void CommandMail::Join(const CommandLine& c, bool join) {
  const std::string list = ListOf(c);
  const std::string address = c.address.empty() ? sender_ : c.address;
  const bool held = join ? settings_.moderator_control_join != 0 : settings_.moderator_control_leave != 0;
  // On a held list, a sender other than the moderator gets the request forwarded and nothing
  // changed. The address is checked before that, because it is copied into the mail to the
  // moderator.
  if (held && !ModeratorProved()) {
    if (!IsModerator()) {
      if (CheckAddress(address) != 0) {
        journal_ += "\nIt found an invalid character in address '" + address + "'.\n\n";
        return;
      }
      if (settings_.moderator.empty()) {
        journal_ += "\nThe " + list + " list has no moderator to forward the request to.\n\n";
        return;
      }
      journal_ += join ? "\nYour request to added '" + address + "' to the " + list + " list\n"
                       : "\nYour request to remove '" + address + "' from the " + list + " list\n";
      journal_ += "has been forwarded to the list moderator.\n\n";
      SendModeratorRequest(join, list, address);
      return;
    }
    // With ModeratorKey 0 the moderator passes here without a code, but changing another address
    // still meets the consent test further down.
    if (settings_.moderator_key != 0) {
      journal_ += kNoKeygen;
      return;
    }
  }
  switch (CheckAddress(address)) {
    case 2:
      journal_ += "\nIt found an invalid character in address '" + address + "'.\n\n";
      return;
    case 3:
      journal_ += "'" + address + "' is too long (255 bytes max).\n\n";
      return;
  }
  const std::string stored = StoredList(list);
  if (stored.empty()) {
    journal_ += "\nThere is no mailing list called " + list + ".\n\n";
    return;
  }
  const bool member = store_.IsListMember(stored, address) == 1;
  if (join && member) {
    journal_ += "'" + address + "' is already a member of the " + list + " mailing list.\n\n";
    return;
  }
  if (!join && !member) {
    journal_ += "'" + address + "' is not a member of the '" + list + "' mailing list.\n\n";
    return;
  }
  // Someone else's address changes only with its own consent (or the
  // moderator's proven word).
  if (!SameAddress(address, sender_) && !ModeratorProved() &&
      !ConfirmedBy(join ? ListCodeKind::kJoin : ListCodeKind::kLeave, list, address)) {
    // Applies to lists without a hold too: when joe asks to add ann, ann is written to and the
    // list stays as it is. Her reply comes from her own address and so passes the test above.
    SendConfirmRequest(join, list, address);
    journal_ += "\nA confirmation request for '" + address + "' has been sent to that address.\n";
    journal_ += join ? "It is added to the " + list + " list once it answers.\n\n"
                     : "It is removed from the '" + list + "' list once it answers.\n\n";
    return;
  }
  if (join) {
    const common::StoreStatus status = store_.AddListMember(stored, address);
    // kExists means that the address was added after the membership check, which is the result
    // asked for.
    if (status == common::StoreStatus::kOk || status == common::StoreStatus::kExists) {
      journal_ += "'" + address + "' has been added to the " + list + " mailing list.\n\n";
    } else {
      journal_ += "\nThere is no mailing list called " + list + ".\n\n";
    }
    return;
  }
  if (store_.RemoveListMember(stored, address) == common::StoreStatus::kOk) {
    journal_ += "'" + address + "' has been a removed from the '" + list + "' mailing list.\n\n";
  } else {
    journal_ += "\nThere is no mailing list called " + list + ".\n\n";
  }
}

// Shows the mail's own list whatever argument was typed. When that list is not found in the store,
// the answer has no members and a count of 0.
void CommandMail::List() {
  if (!ModeratorProved()) {
    journal_ += IsModerator() ? std::string(kNoKeygen) : "\nLIST command is moderator only.\n\n";
    return;
  }
  journal_ += "\nThe list of '" + own_list_ + "'.\n\n";
  const std::string stored = StoredList(own_list_);
  long count = 0;
  if (!stored.empty()) {
    for (const std::string& member : store_.ListMembers(stored)) {
      journal_ += member + "\n";
      ++count;
    }
  }
  journal_ += "\nIt was " + std::to_string(count) + " in amount.\n";
}

// The list field holds the subcommand and the address field the range. The archive is that of the
// mail's own list, so no argument can point at another one. It returns true on each path, so the
// commands after it are still read.
bool CommandMail::Article(const CommandLine& c) {
  if (c.list.empty()) {
    journal_ += "\nARTICLE direction is the following form.\n\n";
    journal_ += kArticleHelp;
    return true;
  }
  const common::ListArchiveSettings archive = common::ReadListArchiveSettings(own_list_);
  const bool reader = IsModerator() || IsListMember(sender_, own_list_) == 1;
  ArticleRange range;
  // Parsed early but reported only after the permission checks. An empty text is a valid range
  // meaning all articles, so "ARTICLE delete" without a range selects the entire archive.
  const bool range_ok = ParseArticleRange(c.address, range);
  if (platform::NameEqualNoCase(c.list, "index") || platform::NameEqualNoCase(c.list, "list")) {
    const bool index = platform::NameEqualNoCase(c.list, "index");
    if (!reader) {
      journal_ += "\nARTICLE LIST command is member or moderator only.\n\n";
      return true;
    }
    if (!range_ok) {
      journal_ += "\nCommand ARTICLE not recognised\n\n";
      return true;
    }
    if (index) {
      WriteArticleIndex(archive, range, journal_);
      journal_ += "ARTICLE INDEX command completed.\n\n";
    } else {
      // articles_ is shared by the whole mail, so names and the limit run on from one ARTICLE LIST
      // line to the next.
      if (!SendArticles(archive, range, articles_, journal_)) failed_ = true;
      journal_ += "ARTICLE LIST command completed.\n\n";
    }
    return true;
  }
  if (platform::NameEqualNoCase(c.list, "delete")) {
    // Deleting always needs the moderator's code.
    if (!ModeratorProved()) {
      journal_ += IsModerator() ? std::string(kNoKeygen) : "\nARTICLE DELETE command is moderator only.\n\n";
      return true;
    }
    if (!range_ok) {
      journal_ += "\nCommand ARTICLE not recognised\n\n";
      return true;
    }
    DeleteArticles(archive, range, journal_);
    journal_ += "ARTICLE DELETE command completed.\n\n";
    return true;
  }
  journal_ += "\nCommand ARTICLE not recognised\n\n";
  return true;
}

// Carries out one line and tells Run whether to go on. Command words are compared without regard
// to case; an unknown word is reported in the journal and reading continues, while a wrong list
// name, STOP and KEYGEN end it.
bool CommandMail::Command(const std::string& line) {
  const CommandLine c = ParseListCommand(line);
  const auto is = [&c](std::string_view word) { return platform::NameEqualNoCase(c.command, word); };
  const bool join = is("JOIN") || is("SUBSCRIBE");
  const bool leave = is("LEAVE") || is("UNSUBSCRIBE");
  if ((join || leave) && !c.list.empty() && settings_.list_control_name_mach != 0 &&
      !platform::NameEqualNoCase(std::string_view(c.list).substr(0, c.list.find('@')), own_list_name_)) {
    journal_ += "Sorry. Invalid listname.\n\n";
    return false;
  }
  if (is("HELP")) {
    journal_ += "\n";
    journal_ += kHelpText;
    journal_ += kArticleHelp;
    journal_ += kHelpEnd;
    journal_ += settings_.moderator.empty()
                    ? "may obtain help from a human by mailing postmaster@" + domain_ + "\n"
                    : "may obtain help from a human by mailing " + settings_.moderator + "\n";
    return true;
  }
  if (is("STOP")) {
    journal_ += "End of commands detected\n";
    return false;
  }
  if (is("KEYGEN")) {
    // The new code goes into the journal, which is sent to the sender. Requiring the moderator's
    // address here means that the code is mailed to that address.
    if (!IsModerator()) {
      journal_ += "\nKEYGEN command is moderator only.\n\n";
      return false;
    }
    ListCode code;
    code.kind = ListCodeKind::kModerator;
    code.list = list_;
    code.address = settings_.moderator;
    code.made = std::time(nullptr);
    // Uses the same choice of minutes as ReadCode, which checks the code when it comes back.
    code.minutes = settings_.moderator_key != 0 ? settings_.moderator_key : kDefaultModeratorMinutes;
    const std::string text = MakeListCode(code);
    if (text.empty()) {
      failed_ = true;
      return false;
    }
    journal_ += "\nEnter the following code in the subject and send a command mail.\n[no:" + text + "]\n";
    journal_ += "\nOr, \nclick the following mailto code and send a command mail.\nmailto:" + local_ +
                "-request@" + domain_ + "?subject=[no:" + text + "]\n";
    return false;
  }
  if (join || leave) {
    Join(c, join);
    return true;
  }
  if (is("LIST")) {
    List();
    return true;
  }
  if (is("ARTICLE")) return Article(c);
  journal_ += "\nCommand " + c.command + " not recognised\n\n";
  return true;
}

// The order matters: the article lock comes first, then the folder lock, then reading, the code
// check and the commands, and the journal last. Try-later results leave a 451 text in mAnswer for
// the caller. No list of finished commands is kept, so a repeated run starts again at the first
// line, and a JOIN already done is then answered with "already a member".
int CommandMail::Run() {
  platform::FileLock article;
  if (ScrambleBegin(article, ExclusivePath(kArticleLock), false) == 0) {
    rcp_.mAnswer = "451 the list commands are busy (article.lck)\r\n";
    return kListTryLater;
  }
  // The name becomes part of a folder path. A later attempt would meet the same name, so the mail
  // counts as handled instead of being tried again.
  if (!platform::IsSafeName(WorkFolderName())) {
    VerboseTrace("not a usable command address: %s\n", request_.c_str());
    return kListHandled;
  }
  platform::FileLock folder_lock;
  if (!LockListFolder(folder_, folder_lock)) {
    rcp_.mAnswer = "451 the delivery agent is stopping\r\n";
    return kListTryLater;
  }
  if (!ReadMail()) {
    folder_lock.Release();
    rcp_.mAnswer = "451 the command mail " + rcp_.mMSG + " cannot be read\r\n";
    return kListTryLater;
  }
  ReadCode();
  // Automatic mails get no journal, which keeps two mail robots from answering each other
  // endlessly. The commands are still carried out, and requests to the moderator or for consent
  // still go out.
  const bool answer = !sender_.empty() && !header_.automatic && settings_.no_reply == 0;

  articles_.rcp = rcp_;
  articles_.rcp.mRcpStream = nullptr;
  // Article copies carry the request address as return path and go to the sender of the command
  // mail.
  articles_.rcp.mFrom = RequestAddress();
  articles_.rcp.mTo = sender_;
  articles_.folder = folder_;
  // Starting at the limit makes SendArticles put every selected article among those left out, so
  // no copy is made.
  articles_.sent = answer ? 0 : kMaxArticlesPerMail;  // nobody to send articles to

  journal_ = Head("Journal", RequestAddress(), sender_, true, true);
  journal_ += "Welcome to the ORVEL Mailing List Server at " + domain_ + ".\n\n";
  for (const std::string& line : body_) {
    // Tested between commands, so one that has begun is finished, and the journal of those done so
    // far still goes through the steps below.
    if (Stopping()) break;
    // The shortest commands, such as JOIN and LIST, have four letters. Shorter lines are copied to
    // the journal without the "> " mark.
    if (line.size() <= 3) {
      journal_ += line + "\n";
      continue;
    }
    journal_ += "> " + line + "\n";
    if (!Command(line)) break;
  }
  platform::CrashPoint("list-command-after-commands");

  // Comes before the journal is queued, so the sender is not told of a forwarded request that was
  // never written.
  if (failed_) {
    folder_lock.Release();
    rcp_.mAnswer = "451 an answer of the command mail could not be queued\r\n";
    return kListTryLater;
  }
  if (answer) {
    std::string from = rcp_.mFrom;
    // 0 gives the journal an empty return path and 2 the BouncesTo address; any other value keeps
    // the command mail's own return path.
    if (settings_.bounce_action == 0) {
      from.clear();
    } else if (settings_.bounce_action == 2) {
      from = settings_.bounces_to;
    }
    char tag[8];
    // The remainder keeps the number to three digits, so index 1007 gives "-L007". Unlike request
    // names, this one is fixed by queue id and index, so a repeated run aims at the same journal
    // file.
    std::snprintf(tag, sizeof tag, "-L%03d", index_ % 1000);
    if (!QueueMail(rcp_.mQueueId + tag, journal_, from, sender_)) {
      folder_lock.Release();
      rcp_.mAnswer = "451 the journal could not be queued\r\n";
      return kListTryLater;
    }
  }
  // Only a fully handled mail ends here; the failures above use Release instead.
  folder_lock.DeleteAndRelease();
  return kListHandled;
}

}  // namespace

// Builds a fresh CommandMail for each call, so no code, journal or failure flag carries over from
// one request to the next.
int ProcessListRequest(RcpInfo& rcp, const std::string& list, int index) {
  SenderTrace("[%s-%03d]:ProcessListRequest:%s\n", rcp.mQueueId.c_str(), index, list.c_str());
  CommandMail mail(rcp, list, index);
  return mail.Run();
}

}  // namespace orvel::delivery
