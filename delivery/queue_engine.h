// The queue engine: claims the envelopes of one queue folder one at a time
// (rename to ".$CP" under rcp.lck, then the claim's lock held on the ".$CP"
// until the message's files are gone), reads the message's identity and
// sender, and decides for each recipient line whether it is delivered now
// (locally or by SMTP), deferred into a retry unit, or answered with a
// delivery report; then deletes the message's files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "delivery/agent_settings.h"
#include "delivery/rcp_info.h"
#include "platform/files/folder_lookup.h"

namespace orvel::delivery {

// GetRCPFile: delivers every envelope of `queue_folder` (ending "/") that
// matches the pass's pattern: "*.rcp" for pass kind 258, else
// "B??????????.rcp". `type` appears only in traces.
void GetRCPFile(const std::string& name_servers, const std::string& queue_folder, DWORD pass_kind, int type);

// GetReturnAddress: one delivery report and one faillog line for each
// address of the message's ".$NG" list (and of a ".$OK" list left by a cut
// transaction: those were not delivered either), then both lists are
// deleted. Addresses whose report could not be queued go to `unreported`
// when it is given.
void GetReturnAddress(const std::string& name_servers, RcpInfo& rcp, int index,
                      std::vector<std::string>* unreported = nullptr);

// IsLocalDomainName: 1 when the domain is local (an empty one is), else 0.
int IsLocalDomainName(std::string_view domain);

// IsValidFileName: 0 when the text holds one of \ / : , ; * ? " < > |,
// else 1 (also for an empty text).
int IsValidFileName(std::string_view text);

// The queue names of one message: <queue>/<name>.MSG, .$CP, .$OK, .$NG.
struct MessagePaths {
  std::string name;  // the envelope's name without its extension
  std::string msg, claim, ok_list, ng_list;
};
// Spelled as `folder` (a listing of the queue) spells them.
MessagePaths PathsOf(const platform::FolderIndex& folder, const std::string& envelope_name);

}  // namespace orvel::delivery
