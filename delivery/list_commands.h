// The list command processor: a mail to a list's "-request" address holds
// commands in its body (HELP, KEYGEN, JOIN/SUBSCRIBE, LEAVE/UNSUBSCRIBE,
// LIST, ARTICLE, STOP). They are carried out on the list's members and
// archive, and a reply ("Subject: Journal") is queued to the sender in the
// command work folder "<spool>lists/<-request address>/", which the lists
// retry walk moves into the queue.
//
// Who may do what:
//  - the moderator proves himself with a code from KEYGEN (mailed to the
//    moderator's address); LIST and ARTICLE delete always need it, the
//    held JOIN and LEAVE need it while ModeratorKey is set;
//  - JOIN or LEAVE of one's own address needs nothing more; for another
//    address it takes effect only when that address sends back the code
//    mailed to it (or the moderator with a valid code asks for it);
//  - ARTICLE index and list are for members and the moderator.
// Addresses from a command mail are checked before they become member
// keys. No reply goes to the null sender, nor to mail that says it was
// sent automatically (Auto-Submitted, Precedence bulk, list or junk); the
// commands still run.
#pragma once

#include <string>

#include "delivery/rcp_info.h"

namespace orvel::delivery {

// ProcessListRequest: runs the command mail rcp.mMSG (sent by rcp.mFrom to
// rcp.mTo, a "-request" address) for the list with key name `list`, as
// recipient `index`. Runs under the spool's article.lck; without it the
// mail waits. kListHandled, or kListTryLater with rcp.mAnswer.
int ProcessListRequest(RcpInfo& rcp, const std::string& list, int index);

}  // namespace orvel::delivery
