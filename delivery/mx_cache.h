// The MX cache: the host chosen for a destination domain, kept in the
// spool's mxcash folder as "<domain>.mx" (below a folder named after the
// computer while Clustering is set), so that most deliveries ask no DNS
// server. An entry is fresh for MXCashLiveTime seconds after it was
// written; it is written once and never rewritten while it exists, and
// ends by ageing (deleted by the read that finds it stale), by
// DelMXCashList (a failed or slow delivery through it) or by
// CleanMXCashList.
//
// Domain names come from envelopes: a name that could leave the folder
// (empty, ".", "..", "/", "\", control characters) or is longer than 64
// characters is never cached; names are lower-cased, so every spelling of a
// domain shares one entry. Entries appear whole (temporary and rename), so
// concurrent readers and writers need no lock.
#pragma once

#include <string>
#include <string_view>

namespace orvel::delivery {

// The entry's path; empty for a domain that is never cached.
std::string MxCachePath(std::string_view domain);

// GetMXCashList: 1 with the entry's first line in `server` when a fresh
// entry exists; 0 otherwise (a stale entry is deleted).
int GetMXCashList(std::string_view domain, std::string& server);

// SetMXCashList: writes the entry when MXCashLiveTime is above 0 and none
// exists.
void SetMXCashList(std::string_view domain, std::string_view server);

// DelMXCashList: deletes the entry.
void DelMXCashList(std::string_view domain);

// CleanMXCashList: deletes every entry of the cache folder.
void CleanMXCashList();

}  // namespace orvel::delivery
