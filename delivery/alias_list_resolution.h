// The delivery agent's alias and mailing-list look-ups, the expansion of a
// list's members into work envelopes, and the envelope writer SetRCPFile
// that every step uses to add a recipient to an envelope file.
//
// The keys are those of the shared settings ("SOFTWARE\TRALM\ZEB\Aliases",
// "SOFTWARE\TRALM\ZEB\Lists\<list>" with its "Members" sub-key), read
// through the registry mirror while Clustering is set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/lists/mailing_list.h"
#include "common/spool/spool_names.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

// GetAliases: resolves the local part `name` of an address in `domain`
// ("" for an address without one). An alias with a domain matches only
// that domain and an alias without one only addresses without one (no
// alias domain stands for every domain here). On a match `name` becomes
// the target (which may carry a domain), the text after the target's first
// "," goes to `extra`, and 1 is returned; otherwise 0 and `name` unchanged.
int GetAliases(std::string& name, std::string_view domain, std::string* extra = nullptr);

// The same for a whole address ("local@domain" or a bare local part): 1
// with `target` the address the alias stands for (its target, completed
// with the address's domain when it has none) and the text after the
// target in `extra`.
int GetAddressAlias(std::string_view address, std::string& target, std::string* extra = nullptr);

// IsList: common::IsList of the address; a "-request" address tests the
// list's own address.
int IsList(std::string_view address);

// FindList: 1 when the address (compared without regard to case) is a
// list's key name or its "-request" form; *request tells which.
using common::FindList;

// GetListName: 1 when the address, or its local part, names a list or the
// list's "-request" address; for the latter the address becomes the list's
// key name.
int GetListName(std::string& address);

// IsListMember: common::IsListMember with the agent's alias rule (an alias
// domain "*" matches no domain).
int IsListMember(std::string_view address, std::string_view list);

// The key of a list's members: "SOFTWARE\TRALM\ZEB\Lists\<list>\Members".
std::string ListMembersKey(std::string_view list);

// Names of the work envelopes of one list distribution: `prefix` (the work
// folder, the distribution id and "-M") followed by a piece number in eight
// hexadecimal digits, or by a member's "@domain", "-" and a three-digit
// piece number; then the extension.
struct PieceNames {
  std::string prefix;
  std::string extension = std::string(common::kClaimExtension);

  [[nodiscard]] std::string ByNumber(std::uint32_t number) const;
  // Empty when the domain cannot be part of a file name.
  [[nodiscard]] std::string ByDomain(std::string_view at_domain, std::uint32_t number) const;
};

// Writes the members into work envelopes (see ExpandListMembers). Group
// routines hand each user of a group to AddGroupMember.
class PieceWriter {
 public:
  PieceWriter(RcpInfo& rcp, const PieceNames& names, std::uint32_t max_divide, std::uint32_t domain_divide);

  // A plain member.
  void AddMember(const std::string& address);
  // A user of a group member, "user@domain".
  void AddGroupMember(const std::string& address, std::string_view domain);
  // The number of envelopes used (with a piece count) or newly created
  // (pieces by domain).
  [[nodiscard]] int Result() const;

 private:
  void Write(const std::string& envelope, const std::string& address);

  RcpInfo& rcp_;
  const PieceNames& names_;
  std::uint32_t max_divide_;
  std::uint32_t domain_divide_;
  int written_ = 0;        // members written (piece count mode)
  int created_ = 0;        // envelopes created
  int group_counter_ = 0;  // the group routines' own count (pieces by domain)
};

// The users of a group: a member "<group>@<domain>" holding "*". The
// account source calls `add` with each matching user name.
using GroupExpander = std::function<void(std::string_view group, std::string_view domain,
                                         const std::function<void(const std::string& user)>& add)>;

// ExpandListMembers: every member of the Members key (and, in the mirror,
// of its ext.dat) becomes a recipient of a work envelope:
//  - an alias member is replaced by its target;
//  - " @domain" stands for "*@domain";
//  - a member holding "*" and "@" is a group, expanded by `groups`;
//    one holding "*" without "@" is passed over;
//  - with `max_divide` non-zero the n-th member goes to piece
//    (n mod max_divide) + 1, else to a piece of the member's domain.
// Returns the number of envelopes used (0: no member written).
int ExpandListMembers(std::string_view members_key, RcpInfo& rcp, const PieceNames& names,
                      std::uint32_t max_divide, std::uint32_t domain_divide, const GroupExpander& groups);

// ExpandGroupMembers: splits "<group>@<domain>" and writes the group's
// users through the writer.
void ExpandGroupMembers(std::string_view member, PieceWriter& writer, const GroupExpander& groups);

// SetRCPFile: adds rcp.mTo to the envelope at `envelope` (created with the
// message's identity lines when missing; folders below the spool's domains
// and lists folders are created). A recipient already listed is not added
// again (result 0). With `bmod` the recipients are instead the lines of the
// message's ".$OK" and ".$NG" lists, which are deleted after reading.
// `created` (when given) counts envelopes this call created. Returns 1 when
// something was written. The file is flushed to disk before it returns.
int SetRCPFile(RcpInfo& rcp, const std::filesystem::path& envelope, bool bmod, int* created = nullptr);

}  // namespace orvel::delivery
