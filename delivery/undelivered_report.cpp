/*
 * Turns a message's lists of failed and accepted recipients into delivery reports.
 * GetReturnAddress folds the accepted list into the failed one, reads the result and passes the
 * addresses one by one to ReportRecipient in `rcp`, whose mTo it overwrites. Refused reports
 * gather in the caller's vector, because the lists are deleted once the loop has run.
 */
#include "delivery/undelivered_report.h"

#include "delivery/delivery_log.h"
#include "delivery/file_helpers.h"
#include "delivery/marker_lists.h"

namespace orvel::delivery {

void ReportRecipient(const std::string& name_servers, RcpInfo& rcp, int index, ReportReason reason,
                     std::vector<std::string>* unreported) {
  if (!Steps().report->ReturnMail(name_servers, rcp, index, reason) && unreported != nullptr) {
    unreported->push_back(rcp.mTo);
  }
  faillog(rcp);
}

void GetReturnAddress(const std::string& name_servers, RcpInfo& rcp, int index,
                      std::vector<std::string>* unreported) {
  SenderTrace("[%s]:GetReturnAddress(no=%03d):Start=%s\n", rcp.mQueueId.c_str(), index, rcp.mNGList.c_str());
  // Recipients a cut transaction had accepted were not delivered either.
  std::vector<std::string> accepted;
  if (ReadListLines(rcp.mOKList, accepted)) {
    // Appended before the accepted list is deleted, so a stop in between repeats addresses rather
    // than losing them.
    for (const std::string& a : accepted) AppendListLine(rcp.mNGList, a);
    DeleteFileWait(rcp.mOKList);
  }
  std::vector<std::string> lines;
  if (!ReadListLines(rcp.mNGList, lines)) {
    SenderTrace("[%s]:GetReturnAddress(no=%03d):Dosen't open=%s\n", rcp.mQueueId.c_str(), index,
                rcp.mNGList.c_str());
    return;
  }
  SenderTrace("[%s]:GetReturnAddress(no=%03d):Read open=%s\n", rcp.mQueueId.c_str(), index,
              rcp.mNGList.c_str());
  for (const std::string& line : lines) {
    rcp.mTo = line.substr(0, 255);
    SenderTrace("[%s]:GetReturnAddress(no=%03d):rcp->mTo=%s\n", rcp.mQueueId.c_str(), index, rcp.mTo.c_str());
    rcp.mSuffix.clear();
    ReportRecipient(name_servers, rcp, index, ReportReason::kUndeliverable, unreported);
    // Lines merged above did not raise the count here, so it can run out first: a count of 1 with
    // three lines goes to 0 and stays there.
    if (rcp.mNGCount > 0) --rcp.mNGCount;
    ++index;
  }
  DeleteFileWait(rcp.mNGList);
}

}  // namespace orvel::delivery
