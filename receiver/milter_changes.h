// The changes one mail filter asks for at the end of a message (recipients
// added and removed, a new sender, header fields added, changed and
// inserted, a new body), gathered while its replies come in and then
// applied to the temp envelope and temp message before the next filter
// sees them.
//
// Everything here comes from the filter, so each change is checked before
// it reaches a spool file: addresses are whole addresses without control
// characters, header names are field names, header values cannot end the
// header or start a field of their own. A change that fails a check is
// left out and reported through `Rejected`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/milter_message.h"
#include "receiver/milter_packet.h"

namespace orvel::receiver {

// Longest envelope address taken from a filter (as the sender of MAIL).
inline constexpr std::size_t kMaxMilterAddress = 259;

// An address as a filter writes it: blanks around it and one pair of angle
// brackets dropped. False when nothing is left, when it holds a control
// character or a bracket of its own, or when it is too long. "<>" gives
// the empty address (the null sender).
bool NormaliseMilterAddress(std::string_view text, std::string& address);

// Whole addresses compared without regard to ASCII case, brackets
// normalised on both sides.
bool SameMilterAddress(std::string_view a, std::string_view b);

// A header field name a filter may write: printable ASCII, no colon.
bool IsFieldName(std::string_view name);

// The field a filter's value makes: "name:" and the value as the filter
// sent it (a blank after the colon only when the value begins with one),
// every line break made CR LF, a break followed by neither blank nor tab
// followed by a tab, line breaks at the end dropped, then CR LF; stuffed.
std::string MilterFieldText(std::string_view name, std::string_view value);

struct MilterHeaderChange {
  enum Kind { kAdd, kChange, kInsert } kind = kAdd;
  std::uint32_t index = 0;
  std::string name;
  std::string value;
};

struct MilterRecipientChange {
  bool add = true;
  std::string address;  // normalised
};

class MilterChanges {
 public:
  // `body_file`: where a replacement body is kept while it comes in.
  explicit MilterChanges(std::filesystem::path body_file) : body_file_(std::move(body_file)) {}
  ~MilterChanges();
  MilterChanges(const MilterChanges&) = delete;
  MilterChanges& operator=(const MilterChanges&) = delete;

  // Takes a modification reply. False when it was left out (the reason in
  // *why); true for letters that are no modification (nothing is done).
  bool Take(const milter::Reply& reply, std::string* why);

  [[nodiscard]] bool empty() const;
  [[nodiscard]] bool changes_envelope() const { return !recipients_.empty() || sender_.has_value(); }
  [[nodiscard]] bool changes_message() const { return !headers_.empty() || body_replaced_; }
  [[nodiscard]] const std::optional<std::string>& sender() const { return sender_; }
  [[nodiscard]] const std::vector<MilterRecipientChange>& recipients() const { return recipients_; }
  [[nodiscard]] const std::vector<MilterHeaderChange>& headers() const { return headers_; }
  [[nodiscard]] bool body_replaced() const { return body_replaced_; }
  [[nodiscard]] bool body_failed() const { return body_failed_; }
  [[nodiscard]] const std::filesystem::path& body_file() const { return body_file_; }

 private:
  std::filesystem::path body_file_;
  std::optional<std::string> sender_;
  std::vector<MilterRecipientChange> recipients_;
  std::vector<MilterHeaderChange> headers_;
  bool body_replaced_ = false;
  bool body_failed_ = false;
  common::StuffState body_stuffing_;
};

// The header changes applied in order to the fields:
//   add     appended at the end of the header;
//   change  the index-th field of that name (from 1; 0 counts as 1),
//           names compared without regard to case: an empty value deletes
//           it, another value replaces it; with no such field a non-empty
//           value is appended;
//   insert  placed before the field at the index (0 the top), or at the
//           end when there are fewer fields.
void ApplyHeaderChanges(const std::vector<MilterHeaderChange>& changes,
                        std::vector<SpoolHeaderField>& fields);

// The recipients after the changes, in order: an addition appends, a
// removal drops every recipient with that address.
std::vector<std::string> ApplyRecipientChanges(const std::vector<MilterRecipientChange>& changes,
                                               std::vector<std::string> recipients);

// The work files the changes are applied to.
struct MilterWorkFiles {
  std::filesystem::path envelope;         // the temp envelope
  std::filesystem::path message;          // the temp message
  std::filesystem::path message_rebuilt;  // where the new message is written first
};

// Writes the changes into the files: the envelope (new sender line,
// recipients) and the message (header, body) are each written anew and
// put in place by a rename, so neither is ever seen half-written. False
// when a file could not be read or written: the message must then be
// refused, as it is not what the filter made of it.
bool ApplyMilterChanges(const MilterChanges& changes, const MilterWorkFiles& files);

}  // namespace orvel::receiver
