// The mailing lists as the administration programs keep them: one sub-key
// of "SOFTWARE\TRALM\ZEB\Lists" per list, named by the list's address (or a
// bare name) with the ReservedWords prefix before a reserved local part (the
// name common/lists/mailing_list.h looks for), holding the list's values, and its
// sub-key "Members" with one empty sub-key per member. In the mirror a
// member whose name cannot be a folder is a line of the Members folder's
// ext.dat (mirror/list_members.h); member folders of reserved names carry
// the prefix too. The readers of the services (common/lists/mailing_list.h) and
// the backup tool read what this writes.
//
// Names are checked before they become keys, folders or ext.dat lines:
// list names by the safe-name rule (no "/", "\", control characters, "." or
// "..", at most 255 bytes); members must be shorter than 256 bytes and hold
// no control character, and in the store (where no ext.dat is read) must
// also be safe names. Trailing blanks of a member are cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings/store_status.h"

namespace orvel::common {

class AdminSettings;

// The values of a list. On reading every field is filled (the defaults for
// missing values); on writing a field left empty (nullopt) keeps the stored
// value, so each program keeps its own rule (the web manager keeps the list
// password when its field is empty, the control panel the report address
// and the moderator).
struct ListSettings {
  std::uint32_t no_from = 0;                  // NoFrom
  std::uint32_t reply_to = 1;                 // ReplyTo
  std::uint32_t deletes_attachment = 0;       // DeletesAttachment
  std::uint32_t extend_header = 1;            // ExtendHeader
  std::uint32_t ml_id = 0;                    // MlId
  std::string ml_token;                       // MlToken
  std::uint32_t list_save = 0;                // ListSave
  std::string list_save_folder;               // ListSaveFolder
  std::string auto_module;                    // AutoModule
  std::optional<std::string> list_password;   // ListPassword
  std::uint32_t bounce_action = 0;            // BounceAction
  std::optional<std::string> bounces_to;      // BouncesTo
  std::uint32_t moderator_control_join = 0;   // ModeratorControlJoin
  std::uint32_t moderator_control_leave = 0;  // ModeratorControlLeave
  std::optional<std::string> moderator;       // Moderator
  std::uint32_t moderator_key = 0;            // ModeratorKey (minutes)
  std::uint32_t who_can_send = 2;             // WhoCanSend: 2 anyone, 1 members, 3 moderator
  std::uint32_t no_reply = 0;                 // NoReply
  std::uint32_t max_divide = 0;               // MaxDivide (default: the delivery agent's)
  std::uint32_t domain_divide = 2;            // DomainDivide (default: the delivery agent's)
};

// The web form's posting field and the stored WhoCanSend: field 0 is 2
// (anyone), 1 is 1 (members), 2 is 3 (the moderator); other numbers pass.
std::uint32_t WhoCanSendToField(std::uint32_t stored);
std::uint32_t FieldToWhoCanSend(std::uint32_t field);

// True when a list's archive folder (ListSaveFolder) may be stored: empty,
// or an absolute path below the spool folder, written without "." or ".."
// steps (never the spool folder itself).
bool IsArchiveFolderBelowSpool(std::string_view spool_root, std::string_view folder);

class ListStore {
 public:
  explicit ListStore(const AdminSettings& layer) : layer_(layer) {}

  // The key of a list ("SOFTWARE\TRALM\ZEB\Lists\<name>"); empty when the
  // name is refused.
  static std::string ListKey(std::string_view list);

  // The names of all lists (without the ReservedWords prefix), in name order.
  [[nodiscard]] std::vector<std::string> ListNames() const;
  // The lists a domain's administrator sees: bare names and those of the
  // domain (without regard to case); with `all`, every list.
  [[nodiscard]] std::vector<std::string> ListNamesOfDomain(std::string_view domain, bool all) const;
  // The number of bare lists and lists of the domain.
  [[nodiscard]] int CountListsOfDomain(std::string_view domain) const;
  [[nodiscard]] bool ListExists(std::string_view list) const;
  // IsListName: true when `name`, or `name` less a "-request" ending (names
  // longer than 8 bytes), names a list in one of the comma-separated
  // domains, or a bare list.
  [[nodiscard]] bool IsListName(std::string_view name, std::string_view domains) const;

  // The changes return a status that the account manager and the tests do
  // not look at after each change yet, hence not nodiscard.
  // Creates the list's key and its Members key, and stores the values a new
  // list needs (ReplyTo, MlId, MlToken, BounceAction, both moderator
  // controls, WhoCanSend), keeping those of a list that existed.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus CreateList(std::string_view list) const;
  // Moves a list to a new name: the new key gets the values and members,
  // then the old key goes, so a rename never leaves two lists behind.
  // kExists when another list carries the new name; a change of case only
  // leaves the list as it is.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus RenameList(std::string_view from, std::string_view to) const;
  // Deletes the list with its members (ext.dat too); its archive stays.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus DeleteList(std::string_view list) const;

  // The list's values, with the delivery agent's MaxDivide and DomainDivide
  // as the defaults of the list's own.
  [[nodiscard]] ListSettings ReadListSettings(std::string_view list) const;
  // Writes the values into an existing list key (kNotFound when there is
  // none); empty optional fields keep the stored values.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus WriteListSettings(std::string_view list, const ListSettings& settings) const;

  // The members: member keys, then (in the mirror) the lines of ext.dat.
  [[nodiscard]] std::vector<std::string> ListMembers(std::string_view list) const;
  // 1 when the address is a member, 0 when not, -1 when the address is
  // empty or the list does not exist.
  [[nodiscard]] int IsListMember(std::string_view list, std::string_view member) const;
  // kExists when it is a member already.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus AddListMember(std::string_view list, std::string_view member) const;
  // kNotFound when it was no member.
  // NOLINTNEXTLINE(modernize-use-nodiscard)
  StoreStatus RemoveListMember(std::string_view list, std::string_view member) const;

 private:
  const AdminSettings& layer_;
};

}  // namespace orvel::common
