/*
 * Joins the queue engine's remote delivery interface to the route choice and the SMTP client.
 * GetSMTPServer stores the chosen route in the record, and SendGlbalMail then works from that
 * record, so the route must be chosen first.
 */
#include "delivery/remote_delivery.h"

#include "delivery/mx_cache.h"
#include "delivery/route.h"
#include "delivery/smtp_client.h"

namespace orvel::delivery {

namespace {

class SmtpRemoteDelivery final : public RemoteDeliveryStep {
 public:
  RouteChoice GetSMTPServer(std::string& name_servers, const std::string& domain, RcpInfo& rcp) override {
    RouteResult route;
    // The leading :: names the free function; the bare name would find this method.
    const int kind = ::orvel::delivery::GetSMTPServer(name_servers, domain, rcp.mTo, rcp.mMSG, route);
    rcp.mServer = route.server;
    rcp.mPort = route.port;
    rcp.mTLS = route.tls;
    rcp.mGateway = route.credentials;
    return RouteChoice{kind, route.found, route.final_flag};
  }

  int SendGlbalMail(RcpInfo& rcp) override {
    const int result = ::orvel::delivery::SendGlbalMail(rcp);
    // The credentials served this connection only.
    rcp.mGateway.Clear();
    return result;
  }

  void CleanMXCashList() override { ::orvel::delivery::CleanMXCashList(); }
};

}  // namespace

std::shared_ptr<RemoteDeliveryStep> MakeRemoteDeliveryStep() {
  return std::make_shared<SmtpRemoteDelivery>();
}

}  // namespace orvel::delivery
