// effect.dat: the receiver's rules for relaying and acceptance.
//
// Each line names a client address pattern or a sender pattern, and a kind
// that says what a match means:
//   (none), true, true,0, true,1     the client or sender is allowed
//   false, false,0, false,1          refused
//   only, only,0, only,1             only the clients/senders of such lines
//                                    may relay (the flag stays in force for
//                                    the lines that follow and for clients
//                                    that match none)
//   default, default,0, default,1    neutral: the address check decides
//   norelay, norelay,0, norelay,1    neutral, and no relay without AUTH
//                                    (",0": no relay at all)
//   norelay,2                        allowed, but no relay without AUTH
// The ",0" forms also set the strict flag, which takes away the relay right
// that an authenticated session would otherwise have.
//
// The program folder's file is evaluated at MAIL; a file of the same form in
// a recipient's mailbox folder at RCPT, for that recipient.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/mailbox/mailbox_settings.h"
#include "receiver/client_context.h"

namespace orvel::receiver {

// The outcome of one evaluation, kept in the session until the next one.
struct EffectOutcome {
  int allow = 1;
  int only = 0;
  int default_flag = 1;
  int norelay = 0;
  int strict = 0;
  int result = 0;
};

// What the lines are matched against.
struct EffectSubject {
  std::string_view client_address;  // the session's client address text
  std::string_view sender;          // the sender of MAIL (any case)
  bool null_sender = false;         // MAIL's argument was "<>"
  bool authenticated = false;
};

// The longest piece of a line that is read as one line; a longer line is
// read as several.
inline constexpr std::size_t kEffectLinePiece = 255;

// True when the pattern of a line matches the client or the sender.
bool EffectPatternMatches(std::string_view pattern, const EffectSubject& subject);

// Evaluates the text of one rule file from the neutral start and leaves the
// outcome. Returns 0 when the outcome is neutral ("default" in force) or the
// matching line refuses, otherwise the result (1 allowed).
int EvaluateEffectRules(std::string_view text, const EffectSubject& subject, EffectOutcome& outcome);

// CheckEffectRules on one file. The global file (recipient_file false): a
// missing or unreadable file gives the neutral outcome and 0. A recipient's
// file (recipient_file true): a missing file leaves `outcome` as it was and
// returns 1.
int CheckEffectRules(const std::filesystem::path& file, bool recipient_file, const EffectSubject& subject,
                     EffectOutcome& outcome);

// The session's form: before state 5 (MAIL) the program folder's file, from
// state 5 on (RCPT) the file in the mailbox folder of `recipient` (a
// recipient without "@" in the first local domain; a recipient without a
// mailbox has no file). Reads the client address and the authenticated
// flag of the session.
int CheckEffectRules(const ClientContext& ctx, std::string_view sender, bool null_sender,
                     std::string_view recipient, EffectOutcome& outcome);

// "<program folder>/effect.dat" as the name is written: the kept readers
// of CheckEffectRules find the file whatever the case of its name.
std::filesystem::path GlobalEffectFile(const std::filesystem::path& program_folder);

// Refuses a client from now on: appends the line "<client address> false"
// to the program folder's effect.dat (created when missing), after a line
// end so that it stands on a line of its own, in one write, so lines of
// concurrent writers never mix. False when it could not be written.
bool AppendEffectRefusal(const std::filesystem::path& program_folder, std::string_view client_address);

// effect.dat in the recipient's mailbox folder; empty when the recipient has
// no mailbox folder.
std::filesystem::path RecipientEffectFile(const common::MailboxSettings& mailbox, std::string_view recipient);

}  // namespace orvel::receiver
