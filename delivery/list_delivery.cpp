/*
 * Routes a list message by its recipient address: mail to the "-request" address runs as commands,
 * the rest goes to the members. Either path's result is returned unchanged to the local delivery,
 * which calls in through the installed function.
 */
#include "delivery/list_delivery.h"

#include <string_view>

#include "delivery/delivery_log.h"
#include "delivery/list_commands.h"
#include "delivery/list_keys.h"
#include "delivery/local_delivery.h"
#include "platform/files/folder_lookup.h"

namespace orvel::delivery {

namespace {

constexpr std::string_view kRequest = "-request";

bool IsCommandMail(const RcpInfo& rcp, const std::string& list) {
  const std::string local = ListLocalName(list);
  const std::string_view to(rcp.mTo);
  if (to.size() < local.size() + kRequest.size()) return false;
  return platform::NameEqualNoCase(to.substr(0, local.size()), local) &&
         platform::NameEqualNoCase(to.substr(local.size(), kRequest.size()), kRequest);
}

}  // namespace

int RestorMLRCPFile(RcpInfo& rcp, const std::string& list, int index) {
  SenderTrace("[%s-%03d]:Start RestorMLRCPFile:%s\n", rcp.mQueueId.c_str(), index, list.c_str());
  if (IsCommandMail(rcp, list)) return ProcessListRequest(rcp, list, index);
  return DistributeToMembers(rcp, list, index);
}

void InstallListDistribution() { SetListDistribution(RestorMLRCPFile); }

}  // namespace orvel::delivery
