// The retry walks over the spool's domains and lists folders: due retry
// units and waiting list pieces are moved back into the queue, where the
// queue engine delivers them; finished retry folders are removed.
#pragma once

#include <string>

namespace orvel::delivery {

// RetryStart: the walk over <spool><folder_name>/ ("domains" or "lists")
// under retrydomain.lck, retrylists.lck or retry.lck (one attempt). A
// domains unit is moved only when it is due (its retry record and the
// RetryRule schedule say so); a unit that is not yet due stays where it is.
// `finish` runs RetryEnd (and, for lists, CleanListFolders) afterwards.
// Result 1.
int RetryStart(const std::string& name_servers, const std::string& queue_folder,
               const std::string& folder_name, int finish);

// RetryEnd: removes the retry folders whose unit has no work left.
int RetryEnd(const std::string& name_servers, const std::string& queue_folder,
             const std::string& folder_name);

// IsRetryPending: 1 when the path still has work, else 0. Inside the
// domains folder: an envelope, or an interrupted claim (".$cp", which is
// turned back into an envelope). Elsewhere: <path>.rcp, <path>.$cp, or for a
// queue path the holding copy of that message.
int IsRetryPending(const std::string& path);

// GetRetryRCPFile: moves the envelopes of the retry folder `envelope_folder`
// and their messages (in `message_folder`) into `queue_folder`; all end
// with "/".
void GetRetryRCPFile(const std::string& name_servers, const std::string& envelope_folder,
                     const std::string& message_folder, const std::string& queue_folder);

}  // namespace orvel::delivery
