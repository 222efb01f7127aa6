/*
 * Looks up aliases and list names, and turns recipients into lines of envelope files.
 * ExpandListMembers walks the member names, resolves aliases, and hands plain members to a
 * PieceWriter and wildcard members to the group callback, which feeds the same writer. The writer
 * picks a piece by running number or by domain and calls SetRCPFile, which creates the envelope or
 * appends to it. On the way the writer overwrites mTo in the caller's RcpInfo. Whether SetRCPFile
 * succeeded, and whether it created a file, drives the writer's counters and so the result of the
 * expansion.
 */
#include "delivery/alias_list_resolution.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/lists/alias_lookup.h"
#include "common/lists/mailbox_keys.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/address_text.h"
#include "common/mailtext/match.h"
#include "common/settings/settings_access.h"
#include "common/spool/spool_envelope.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "mirror/reserved_name.h"
#include "platform/files/fd_write.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {

using platform::WriteAll;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRequest = "-request";

std::string JoinKey(std::string_view parent, std::string_view name) {
  std::string key(parent);
  key += '\\';
  key += name;
  return key;
}

// The name with the ReservedWords prefix before a reserved device name, in
// the mirror only (the registry keeps such names as they are).
std::string MirrorForm(std::string_view name) {
  if (common::Clustering() == 0) return std::string(name);
  return mirror::WithReservedPrefix(name);
}

// "<local>-request<@domain>" of a list key name (a prefix stays in front).
std::string RequestForm(std::string_view key_name) {
  const std::size_t at = key_name.find('@');
  std::string out(key_name.substr(0, at));
  out += kRequest;
  if (at != std::string_view::npos) out += key_name.substr(at);
  return out;
}

// A member text as a plain address: the address it names ("Name
// <address>"), without the mirror's ReservedWords prefix.
std::string MemberAddress(std::string_view text) {
  std::string member = common::AddressInAngles(text);
  if (common::Clustering() != 0) {
    const std::string prefix = mirror::ReservedWords();
    // The prefix goes only when a reserved device name follows it, so an address that merely
    // starts with the same letters stays whole.
    if (!prefix.empty() && member.size() > prefix.size() && member.compare(0, prefix.size(), prefix) == 0 &&
        mirror::IsReservedDeviceName(std::string_view(member).substr(prefix.size())))
      member.erase(0, prefix.size());
  }
  return member;
}

// lstat does not follow links, so a dangling link counts as existing, which agrees with the
// exclusive open in SetRCPFile.
bool Exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A file that cannot be examined counts as size 0.
std::uintmax_t SizeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

// The recipient lines that SetRCPFile writes.
std::string RecipientLines(RcpInfo& rcp, bool bmod, int* bmod_result) {
  // bmod_result is left alone here, so the caller's starting value stands.
  if (!bmod) return common::RecipientText({rcp.mTo});
  // The undelivered list decides the result before the accepted one.
  *bmod_result = 0;
  bool ok_seen = false;
  bool ng_seen = false;
  std::vector<std::string> addresses;
  // Accepted recipients come before undelivered ones. A list that was read counts as seen even if
  // all its lines are empty.
  for (const std::string* list : {&rcp.mOKList, &rcp.mNGList}) {
    std::vector<std::string> lines;
    if (list->empty() || !platform::ReadTextLines(*list, lines)) continue;
    (list == &rcp.mOKList ? ok_seen : ng_seen) = true;
    for (const std::string& line : lines)
      if (!line.empty()) addresses.push_back(line);
  }
  *bmod_result = ng_seen || ok_seen ? 1 : 0;
  return common::RecipientText(addresses);
}

// The error code keeps a list that is already gone from throwing.
void DeleteLists(const RcpInfo& rcp) {
  std::error_code ec;
  if (!rcp.mOKList.empty()) fs::remove(rcp.mOKList, ec);
  if (!rcp.mNGList.empty()) fs::remove(rcp.mNGList, ec);
}

// The folders below the spool's domains and lists folders are made on
// demand; nothing above them is created here.
void MakeWorkFolders(const RcpInfo& rcp, const fs::path& envelope) {
  const std::string text = envelope.string();
  // For other paths a missing folder makes the open in SetRCPFile fail. Errors from creating
  // folders are not checked here, because that same open reports them.
  if (text.find("/domains/") == std::string::npos && text.find("/lists/") == std::string::npos) return;
  std::error_code ec;
  fs::create_directories(envelope.parent_path(), ec);
  SenderTrace("[%s]:SetRCPFile:Make folder. %s\n", rcp.mQueueId.c_str(), envelope.parent_path().c_str());
}

}  // namespace

int GetAliases(std::string& name, std::string_view domain, std::string* extra) {
  return common::GetAliases(name, domain, extra, common::kAliasesKey, /*star_domain=*/false);
}

int GetAddressAlias(std::string_view address, std::string& target, std::string* extra) {
  // An address without a local part cannot match; target is written only on a match.
  if (address.empty() || address.front() == '@') return 0;
  std::string name;
  if (common::GetAddressAlias(address, name, extra, /*star_domain=*/false) == 0) return 0;
  const std::size_t at = address.find('@');
  target = name.find('@') != std::string::npos || at == std::string_view::npos
               ? name
               : common::JoinUserDomain(name, address.substr(at + 1));
  return 1;
}

int IsList(std::string_view address) {
  std::string name(address);
  if (const std::size_t request = name.find(kRequest); request != std::string::npos) {
    const std::size_t at = name.find('@', request);
    name = name.substr(0, request) + (at == std::string::npos ? std::string() : name.substr(at));
  }
  return common::IsList(name);
}

int GetListName(std::string& address) {
  if (address.empty()) return 0;
  const std::string whole = MirrorForm(address);
  const std::string local = MirrorForm(std::string_view(address).substr(0, address.find('@')));
  for (const std::string& key_name : common::ListSubKeys(common::kListsKey)) {
    for (const std::string* wanted : {&whole, &local}) {
      if (platform::NameEqualNoCase(key_name, *wanted)) return 1;
      if (platform::NameEqualNoCase(RequestForm(key_name), *wanted)) {
        address = key_name;
        return 1;
      }
    }
  }
  return 0;
}

std::string ListMembersKey(std::string_view list) {
  // The member key always carries the prefix before a reserved name.
  std::string name = mirror::WithReservedPrefix(list);
  if (!IsList(list)) name = name.substr(0, name.find('@'));
  return JoinKey(JoinKey(common::kListsKey, name), "Members");
}

int IsListMember(std::string_view address, std::string_view list) {
  return common::IsListMember(address, list, /*star_domain=*/false);
}

// Number 10 gives the digits "0000000a" between prefix and extension.
std::string PieceNames::ByNumber(std::uint32_t number) const {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08x", number);
  return prefix + digits + extension;
}

// Lower case makes members whose domains differ only in case share a piece: "@Example.com" with 2
// gives "@example.com-002" between prefix and extension. A text that is not empty must start with
// "@", because the check below drops the first character.
std::string PieceNames::ByDomain(std::string_view at_domain, std::uint32_t number) const {
  const std::string domain =
      platform::LowerCopy(at_domain.empty() ? std::string_view("@localhost") : at_domain);
  char digits[16];
  std::snprintf(digits, sizeof digits, "-%03u", number);
  // Only the last path part goes into the check, since the prefix also carries folders.
  const std::string name = fs::path(prefix).filename().string() + domain + digits + extension;
  // The domain comes from the member list: it must stay one plain name.
  if (!common::IsValidFileName(domain.substr(1), common::FileNameRule::kDeliveryFolder) ||
      !platform::IsSafeName(name))
    return {};
  return prefix + domain + digits + extension;
}

// Zero becomes 1 because domain_divide_ serves as a modulus and as an upper bound minus one. The
// record and the names are held by reference and must outlive the writer.
PieceWriter::PieceWriter(RcpInfo& rcp, const PieceNames& names, std::uint32_t max_divide,
                         std::uint32_t domain_divide)
    : rcp_(rcp),
      names_(names),
      max_divide_(max_divide),
      domain_divide_(domain_divide == 0 ? 1 : domain_divide) {}

// written_ moves on only after a successful write, so a repeated or failed recipient leaves the
// next member on the same numbered piece. An empty envelope name marks an unusable domain; that
// member is traced and left out.
void PieceWriter::Write(const std::string& envelope, const std::string& address) {
  if (envelope.empty()) {
    VerboseTrace("\t-> not a usable domain: %s\n", address.c_str());
    return;
  }
  rcp_.mTo = address;
  if (SetRCPFile(rcp_, envelope, false, &created_) && max_divide_ != 0) ++written_;
}

void PieceWriter::AddMember(const std::string& address) {
  if (max_divide_ != 0) {
    // With max_divide 3, successive successful writes go to pieces 1, 2, 3, 1.
    Write(names_.ByNumber(static_cast<std::uint32_t>(written_) % max_divide_ + 1), address);
    return;
  }
  const std::size_t at = address.find('@');
  const std::string at_domain = at == std::string::npos ? std::string() : address.substr(at);
  // The first piece that does not exist yet; else the first one smaller
  // than the piece before it; else the last when it is smaller than the
  // first; else the first.
  std::string chosen;
  // While pieces are missing, each new member of a domain opens the next one, so with
  // domain_divide 3 the first three members start pieces 0, 1 and 2.
  for (std::uint32_t n = 0; n < domain_divide_ && chosen.empty(); ++n) {
    const std::string piece = names_.ByDomain(at_domain, n);
    if (piece.empty()) return Write({}, address);
    if (!Exists(piece)) chosen = piece;
  }
  // File size stands in for the number of recipients: sizes 100, 100, 80 choose piece 2, the first
  // that is smaller than its neighbour before it.
  for (std::uint32_t n = 1; n < domain_divide_ && chosen.empty(); ++n)
    if (SizeOf(names_.ByDomain(at_domain, n)) < SizeOf(names_.ByDomain(at_domain, n - 1)))
      chosen = names_.ByDomain(at_domain, n);
  // Reached when no piece is smaller than the one before it; equal sizes such as 90, 90, 90 choose
  // the first.
  if (chosen.empty()) {
    const std::string last = names_.ByDomain(at_domain, domain_divide_ - 1);
    const std::string first = names_.ByDomain(at_domain, 0);
    chosen = SizeOf(last) < SizeOf(first) ? last : first;
  }
  Write(chosen, address);
}

void PieceWriter::AddGroupMember(const std::string& address, std::string_view domain) {
  if (max_divide_ != 0) {
    Write(names_.ByNumber(static_cast<std::uint32_t>(written_) % max_divide_ + 1), address);
    return;
  }
  const std::string at_domain = domain.empty() ? std::string() : "@" + std::string(domain);
  // Numbers run from 1 here but from 0 in AddMember: with domain_divide 3 they go 1, 2, 3, 1. The
  // counter is shared by all groups and domains of this writer and also rises when a write fails.
  const auto number = static_cast<std::uint32_t>(group_counter_) % domain_divide_ + 1;
  ++group_counter_;
  Write(names_.ByDomain(at_domain, number), address);
}

// In count mode, 5 written members with max_divide 3 give 3, and 2 give 2. In domain mode,
// recipients appended to pieces that already existed do not add to the result.
int PieceWriter::Result() const {
  if (max_divide_ != 0)
    return written_ < static_cast<int>(max_divide_) ? written_ : static_cast<int>(max_divide_);
  return created_;
}

void ExpandGroupMembers(std::string_view member, PieceWriter& writer, const GroupExpander& groups) {
  const std::size_t at = member.find('@');
  if (at == std::string_view::npos || !groups) return;
  const std::string_view group = member.substr(0, at);
  const std::string domain(member.substr(at + 1));
  // The lambda refers to locals of this function, so the callback must make its calls before it
  // returns and must not keep the function. An empty domain writes the user name alone.
  groups(group, domain, [&](const std::string& user) {
    writer.AddGroupMember(domain.empty() ? user : user + "@" + domain, domain);
  });
}

int ExpandListMembers(std::string_view members_key, RcpInfo& rcp, const PieceNames& names,
                      std::uint32_t max_divide, std::uint32_t domain_divide, const GroupExpander& groups) {
  PieceWriter writer(rcp, names, max_divide, domain_divide);
  const bool mirrored = common::IsMirroredKey(members_key);
  for (const std::string& entry : common::ListMemberNames(members_key)) {
    std::string member = entry;
    if (mirrored && member.find('@') != std::string::npos) member = MemberAddress(member);
    VerboseTrace("Check To: address = %s\n", member.c_str());
    // A stop ends the walk early; the result then covers what was written so far.
    if (Stopping()) break;

    const std::size_t at = member.find('@');
    std::string name = member.substr(0, at);
    const std::string domain = at == std::string::npos ? std::string() : member.substr(at + 1);
    // Wildcard members and those without a local part skip the alias look-up. Aliases are followed
    // once: the target is not looked up again, but it still passes the wildcard tests below and
    // may itself be a group.
    if (!name.empty() && name.find('*') == std::string::npos && GetAliases(name, domain)) {
      member = name;
      VerboseTrace("\t-> aliases = %s\n", member.c_str());
    }
    // " @domain": every user of the domain.
    if (member.size() > 1 && member[0] == ' ' && member[1] == '@') member[0] = '*';

    // Must come after the alias and blank rewrites, both of which can bring in a "*".
    if (member.find('*') != std::string::npos) {
      if (member.find('@') != std::string::npos) ExpandGroupMembers(member, writer, groups);
      continue;
    }
    if (member.empty()) continue;
    writer.AddMember(member);
  }
  return writer.Result();
}

// Opens the envelope, turns away a recipient it already lists, then writes and flushes the new
// lines. With bmod the source lists are deleted only after a successful close, so a failure leaves
// them for another attempt.
int SetRCPFile(RcpInfo& rcp, const fs::path& envelope, bool bmod, int* created) {
  SenderTrace("[%s]:Start SetRCPFile:%s, bmod=%d\n", rcp.mQueueId.c_str(), envelope.c_str(), bmod ? 1 : 0);
  MakeWorkFolders(rcp, envelope);
  int result = 0;

  SenderTrace("[%s]:SetRCPFile:Read start. %s\n", rcp.mQueueId.c_str(), envelope.c_str());
  // O_EXCL lets exactly one caller create the file, and that caller alone writes the identity
  // lines. Any error other than EEXIST leaves fd negative and ends in the failure branch below.
  int fd = ::open(envelope.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  const bool fresh = fd >= 0;
  if (!fresh && errno == EEXIST) {
    SenderTrace("[%s]:SetRCPFile:Read open success. %s\n", rcp.mQueueId.c_str(), envelope.c_str());
    std::vector<std::string> lines;
    common::ReadRcpLines(envelope, lines);
    // The first two lines are the message id and return path, so recipients start at index 2.
    for (std::size_t i = 2; i < lines.size(); ++i) {
      const std::string_view listed = common::LineValue(lines[i]).value_or(std::string_view());
      if (!rcp.mTo.empty() && platform::NameEqualNoCase(listed, rcp.mTo)) {
        SenderTrace("[%s]:SetRCPFile:Mach addr. %s:%s\n", rcp.mQueueId.c_str(), envelope.c_str(),
                    rcp.mTo.c_str());
        SenderTrace("[%s]:SetRCPFile:Read close.\n", rcp.mQueueId.c_str());
        SenderTrace("[%s]:End SetRCPFile:%s\n", rcp.mQueueId.c_str(), "Failed");
        VerboseTrace("SetRCPFile(%s) Failed.\n", envelope.c_str());
        return 0;
      }
    }
    SenderTrace("[%s]:SetRCPFile:Read close.\n", rcp.mQueueId.c_str());
    // Without O_CREAT, an envelope removed since the first open makes this call fail rather than
    // start a file without its identity lines.
    fd = ::open(envelope.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0)
      SenderTrace("[%s]:SetRCPFile:Append recipient. %s\n", rcp.mQueueId.c_str(), envelope.c_str());
  } else if (fresh) {
    SenderTrace("[%s]:SetRCPFile:Write open success. %s\n", rcp.mQueueId.c_str(), envelope.c_str());
  }
  if (fd < 0) {
    SenderTrace("[%s]:SetRCPFile:Write open failed. %s\n", rcp.mQueueId.c_str(), envelope.c_str());
    SenderTrace("[%s]:End SetRCPFile:%s\n", rcp.mQueueId.c_str(), "Failed");
    VerboseTrace("SetRCPFile(%s) Failed.\n", envelope.c_str());
    return 0;
  }

  common::EnvelopeFile head;
  head.message_id_line = common::MessageIdLine(rcp.mMsgId);
  head.return_path_line = common::ReturnPathLine(rcp.mFrom);
  // An existing envelope has its identity lines already and receives recipient lines only.
  std::string text = fresh ? common::EnvelopeText(head) : std::string();
  int bmod_result = 1;
  text += RecipientLines(rcp, bmod, &bmod_result);
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  // close stands on the left of && so that it runs even after a failed write; the other way round
  // would leak the descriptor.
  ok = ::close(fd) == 0 && ok;
  // The lists are the only record of their recipients: they go only once
  // the envelope holds them.
  if (bmod && ok) DeleteLists(rcp);
  if (!ok) {
    // A new envelope that could not be written whole is not left behind.
    if (fresh) ::unlink(envelope.c_str());
    SenderTrace("[%s]:End SetRCPFile:%s\n", rcp.mQueueId.c_str(), "Failed");
    VerboseTrace("SetRCPFile(%s) Failed.\n", envelope.c_str());
    return 0;
  }
  if (fresh && created != nullptr) ++*created;
  // With bmod this is 0 when neither list could be read, even though the file itself was written.
  result = bmod ? bmod_result : 1;
  SenderTrace("[%s]:End SetRCPFile:%s\n", rcp.mQueueId.c_str(), result ? "Success" : "Failed");
  VerboseTrace("SetRCPFile(%s) %s.\n", envelope.c_str(), result ? "Success" : "Failed");
  return result;
}

}  // namespace orvel::delivery
