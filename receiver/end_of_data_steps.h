// The steps of the end of data (EndOfData in smtp_handlers.h), in the
// order it runs them:
//   1. ReadyForEndOfData: the session state, the disk and the milter's
//      end-of-message stage;
//   2. RefuseOversizedText: a text that passed MailInMaxSize while it came
//      in is refused at once;
//   3. the steps that may rewrite the temp message and envelope (LGWAN
//      addresses, the DKIM program), then the header scan and the envelope
//      read that the checks work on;
//   4. KeepBackupCopies (MailBackup), then the approval step
//      (message_checks.h, approval_step.h), which may hold the message or
//      put a command's result in the temp pair;
//   5. RunRecipientPass: the content filter and the copy of the message per
//      list recipient and once for the ordinary ones, with the message
//      checks of RefusedByMessageChecks; BuildMainEntry then makes the final
//      work files;
//   6. the verdict: RefuseAfterPass, DiscardMessage, else QueueMessage
//      (and a held message's hold notice); FinishApproval settles what the
//      approval step left in the approval folder;
//   7. MoveBackupCopies.
// Each step that refuses leaves its reply in the session and deletes the
// work files; the files of a refused message never reach the queue.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/spool/spool_envelope.h"
#include "platform/files/unnamed_file.h"
#include "receiver/client_context.h"
#include "receiver/message_checks.h"

namespace orvel::receiver {

// One mailing-list recipient's queue entry.
struct ListPiece {
  std::string address;
  std::filesystem::path rcp;  // "B%010lu-%03lu.RCP" in the temp folder
  std::filesystem::path tmp;  // its copy of the message, "B%010lu-%03lu.TMP"
  std::string queue_name;     // "B%010lu-%03lu"
};

// The work files of one message in the temp folder.
struct MessageWorkFiles {
  std::filesystem::path msg;         // the session's temp message
  std::filesystem::path rcp;         // the session's temp envelope
  std::filesystem::path main_tmp;    // the copy for the ordinary recipients
  std::filesystem::path backup_msg;  // MailBackup copies
  std::filesystem::path backup_rcp;
  std::vector<ListPiece> pieces;
  // The temp message and envelope as the session keeps them open, read and
  // flushed through these descriptors; -1 when they are read by name. They
  // are used only while no step can have put another file in their place
  // (KeptFilesUsable), and an envelope rewritten here drops its own.
  int kept_msg = -1;
  int kept_rcp = -1;
  // The copy for the ordinary recipients made unnamed in the queue folder
  // (in place of main_tmp): it takes its queue name at the hand-off, and
  // the temp message is then only removed.
  std::unique_ptr<platform::UnnamedFile> main_copy;

  // Deletes every one of them (a refused or failed message).
  void DeleteAll() const;
};
MessageWorkFiles WorkFilesOf(const ClientContext& ctx);

// What the recipient pass found and made.
struct RecipientPass {
  common::EnvelopeFile envelope;            // the temp envelope as the receiver wrote it
  std::vector<std::string> envelope_lines;  // its lines as they stand
  std::vector<std::string> ordinary;        // the recipients that are no list
  bool refuse = false;                      // a check refused the message (its reply may stand in ctx)
  bool copies_made = false;                 // at least one copy target was written
  bool copy_failed = false;                 // a work file could not be written
  bool stripped_before = false;             // a list copy stripped attachments already
  int received = 0;                         // Received fields of the last copy
  common::EnvelopeFile queued;              // the envelope of the main queue entry (inlog)
  // The approval step's outcome, when it ran. A held message is copied
  // (for its lists) from the approval folder into its ".MS$" copy; the
  // queue then gets only the request to its approvers.
  const ApprovalOutcome* approval = nullptr;
  [[nodiscard]] bool held() const { return approval != nullptr && approval->held; }
};

// Step 1: false when the end of data stops here (the reply is set).
bool ReadyForEndOfData(ClientContext& ctx);
// Step 2.
void RefuseOversizedText(ClientContext& ctx, const MessageWorkFiles& files);
// Step 3: the programs that may rewrite the message before it is read.
void RunDkim(const ClientContext& ctx);

// Step 4 and 7 (message_backup.cpp): with MailBackup, copies of the temp
// pair in the temp folder, moved to MailBackupDir at the end (after a
// refusal they are gone and nothing is moved).
void KeepBackupCopies(const MessageWorkFiles& files);
void MoveBackupCopies(const ClientContext& ctx, const MessageWorkFiles& files);

// Step 5 (recipient_pass.cpp).
void RunRecipientPass(ClientContext& ctx, const HeaderScan& scan, MessageWorkFiles& files,
                      RecipientPass& pass);
// The checks of the message made once, at the first copy, while nothing
// has refused it yet: the virus checks and the first-time-mail check. True
// when one refuses.
bool RefusedByMessageChecks(ClientContext& ctx, const std::filesystem::path& message);
// The final work files: the main entry holds the ordinary recipients, or
// the single list piece when there are no others.
void BuildMainEntry(MessageWorkFiles& files, RecipientPass& pass);

// Step 6 (end_of_data_verdict.cpp). RefuseAfterPass: too many Received
// fields, too large, refused by a check, or a work file that failed; true
// when one applied. DiscardMessage: the discard list (with MILTER) drops the
// message with a success reply; true when it did. QueueMessage: hands the
// entries to the queue and answers; 1 when queued.
bool RefuseAfterPass(ClientContext& ctx, const MessageWorkFiles& files, const RecipientPass& pass);
bool DiscardMessage(ClientContext& ctx, const MessageWorkFiles& files);
int QueueMessage(ClientContext& ctx, const MessageWorkFiles& files, const RecipientPass& pass);

// The inlog line of a queued message (inlog.cpp), with MailInlogEnabled.
void WriteInlog(const ClientContext& ctx, const common::EnvelopeFile& envelope);

}  // namespace orvel::receiver
