// The names of a message's spool files, for every program that reads or
// writes the spool (the receiver's temp folder, the queue, the retry and
// list folders, the holding folder). A message is named by its number:
// "B" and ten digits ("B0000000042"); every file of it is that base name,
// perhaps with tags the delivery agent adds ("-001" a list piece, "-R0003"
// a retry unit, "-Y001" an automatic reply ...), and an extension that says
// what the file holds. The envelope lines themselves are spool_envelope.h.
//
// Extensions are written in the case given here. Readers find files
// whatever their case (the queue's patterns are matched without regard to
// case), so a file written by hand as "b0000000001.rcp" is still found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::common {

// Extensions of the files of one message.
inline constexpr std::string_view kMessageExtension = ".MSG";          // the message text
inline constexpr std::string_view kEnvelopeExtension = ".RCP";         // the envelope
inline constexpr std::string_view kClaimExtension = ".$CP";            // an envelope being delivered
inline constexpr std::string_view kAcceptedListExtension = ".$OK";     // accepted in a transaction
inline constexpr std::string_view kUndeliveredListExtension = ".$NG";  // not delivered yet
inline constexpr std::string_view kLocalListExtension = ".$LC";        // left by local delivery
// The receiver's work files in its temp folder.
inline constexpr std::string_view kResetExtension = ".RST";          // scratch file of RSET
inline constexpr std::string_view kCopyExtension = ".TMP";           // a rewritten copy
inline constexpr std::string_view kBackupMessageExtension = ".MSB";  // MailBackup copies
inline constexpr std::string_view kBackupEnvelopeExtension = ".RCB";
inline constexpr std::string_view kRewrittenEnvelopeExtension = ".RCL";  // LGWAN rewrites
inline constexpr std::string_view kRewrittenMessageExtension = ".MSL";

// Listing patterns (matched without regard to case).
inline constexpr std::string_view kEnvelopePattern = "*.rcp";
// The envelopes the receiver queued itself, with no tag after the number.
inline constexpr std::string_view kReceivedEnvelopePattern = "B??????????.rcp";
inline constexpr std::string_view kMessagePattern = "*.MSG";
inline constexpr std::string_view kClaimPattern = "*.$CP";

// "B%010lu": the base name of a message's files and its queue id.
std::string MessageName(std::uint32_t number);
// "%010lu": the number alone, as the backup copies and the accept log name it.
std::string MessageNumberText(std::uint32_t number);
// "B%010lu-%03lu": piece `piece` (from 1) of a message for a mailing list.
std::string ListPieceName(std::uint32_t number, std::size_t piece);

// `base` followed by `extension`.
std::string SpoolFileName(std::string_view base, std::string_view extension);
// The usual ones: "<base>.MSG", "<base>.RCP", "<base>.$CP".
std::string MessageFileName(std::string_view base);
std::string EnvelopeFileName(std::string_view base);
std::string ClaimFileName(std::string_view base);

// The base name of a spool file's name or path: the last path element
// without its extension ("/q/B0000000001-R0003.MSG" gives
// "B0000000001-R0003").
std::string SpoolBaseName(std::string_view name_or_path);
// The same name or path with its extension (the last "." and what follows)
// replaced by `extension`; one without an extension gets it appended.
std::string WithExtension(std::string_view name_or_path, std::string_view extension);

// A tag the delivery agent appends to the name of a message it derives
// from another: "-", the letter and the index in `width` digits with
// leading zeros ("-R0003" a retry unit, "-Y001" an automatic reply, "-T001"
// a forward, "-C00000001" a copy cut down to its header).
std::string NameTag(char letter, int index, int width);

// The tags of the delivery report about recipient `index` of a message:
// "-E%03d" for the report to the sender, "-EP%03d" for its copy to the
// postmaster.
std::string ReportTag(int index);
std::string PostmasterReportTag(int index);

// True when a spool file's name or path is that of a delivery report or of
// something made from one (its base name holds the tag "-E" or "-EP" and
// three or more digits, at the end or before another tag): nobody is ever
// told about a report that failed.
bool IsReportName(std::string_view name_or_path);

// True when a base name ends with the tag of a message the delivery agent
// writes as an answer to a queued one (a report "-E%03d" or "-EP%03d", an
// automatic reply "-Y%03d"), perhaps followed by "-" and the number that
// made the name free.
bool IsAnswerName(std::string_view base);

// The retry unit of a message and recipient index: the message's base
// name, the suffix, and the tag "-R" with four digits; a message that is
// itself a unit (its name holds "-R") keeps its name, with the suffix.
std::string RetryUnitName(std::string_view message_path, std::string_view suffix, int index);
// The unit named by a retry folder "<domain>-<unit>": from the first "-B"
// followed by ten digits on, so a domain holding "-" does not mislead it.
// Empty when the name holds no unit.
std::string UnitOfRetryFolder(std::string_view folder_name);

}  // namespace orvel::common
