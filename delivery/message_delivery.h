// The delivery of one claimed message: its envelope is read recipient by
// recipient, and each recipient is deferred into its retry unit, reported
// as undeliverable, delivered into a local mailbox or handed to the SMTP
// client (delivery_steps.h); then the message's files go, or, when some
// recipients could not be placed anywhere, a new envelope keeps just them
// in the queue.
#pragma once

#include <cstdint>
#include <string>

#include "delivery/delivered_batch.h"
#include "delivery/file_helpers.h"
#include "delivery/rcp_info.h"
#include "platform/files/unique_fd.h"

namespace orvel::delivery {

// The queue names of one message: <queue>/<name>.MSG, .$CP, .$OK, .$NG.
struct MessagePaths {
  std::string name;  // the envelope's name without its extension
  std::string msg, claim, ok_list, ng_list;
  bool lists_listed = false;  // the queue's listing held an ".$OK" or ".$NG" of it
};

// The message in hand, with its claim.
struct ClaimedMessage {
  MessagePaths paths;
  std::string envelope_name;   // as listed, e.g. "B0000000001.rcp"
  OwnerLock owner;             // held until the message's files are gone
  platform::UniqueFd message;  // the message file, opened for reading
  std::int64_t message_mtime = 0;
};

// The recipient loop of one claimed message in `queue` (ending "/"). The
// stop flag ends the loop; the recipients not reached stay queued. Returns
// true when recipients stay queued with the message (they wait for the
// next pass, not for this worker's next claim). `type` appears only in
// traces. With `batch` the mailbox folders are not flushed here, and a
// message whose recipients were all handled leaves its queue files (and
// its claim) to the batch; without it they go at once.
bool DeliverMessage(const std::string& name_servers, const std::string& queue, int type,
                    ClaimedMessage& claimed, RcpInfo& rcp, DeliveredBatch* batch = nullptr);

}  // namespace orvel::delivery
