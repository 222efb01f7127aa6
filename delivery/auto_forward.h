// Automatic forwarding of a mailbox's control file: the reduced copy that
// "datadiscard" forwards instead of the whole message, and the forward
// itself, sent to each forward address through the route choice and the
// SMTP client, deferred into a retry unit or reported like any remote
// delivery.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "delivery/mailbox_control.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

// CutMessageData: writes the reduced copy of `source` to `target`: the top
// header without a multipart Content-Type, then the first part's header
// and body, ended by a "." line; with datasize set as well, the body is cut
// after datasize bytes. 1 on success (also when the source cannot be read:
// nothing is written then), 0 when the target cannot be written.
int CutMessageData(const MailboxControl& mc, const std::filesystem::path& source,
                   const std::filesystem::path& target);

// The forward addresses of a control record: forwardto itself, or the
// usable lines of the file named after "file:" (taken by its file name in
// the mailbox folder). False when that file cannot be read.
bool ForwardAddresses(const MailboxControl& mc, const std::string& mailbox_folder,
                      std::vector<std::string>& addresses);

// AutoTransfar: forwards rcp.mMSG to every forward address with the
// envelope sender that forwardfrom chooses. rcp.mFrom and rcp.mTo are left
// changed (the caller restores them). False when a forward that could not
// be sent could not be kept for a retry either.
bool AutoTransfar(const std::string& name_servers, const std::string& queue_folder, RcpInfo& rcp,
                  const MailboxControl& mc, const std::string& mailbox_folder, int index);

}  // namespace orvel::delivery
