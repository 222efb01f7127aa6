// The delivery steps the queue engine calls for each recipient: local
// delivery (mailboxes and mailing lists, with the account resolution in
// front of it), remote delivery (route choice and the SMTP client) and the
// delivery report. The queue engine (envelope claims, the recipient loop,
// retries, logs) knows them only through these interfaces, so each can be
// built and tested on its own; orvlds installs the real ones at start and
// tests install fixtures.
//
// Every step works on the engine's RcpInfo of the message in hand and must
// leave the fields it does not own as it found them (the engine reads mTo,
// mDomain, mServer and mAnswer afterwards).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "delivery/rcp_info.h"

namespace orvel::delivery {

// What a local delivery came to.
enum class LocalOutcome {
  kDone,       // delivered, or handled inside (report, list distribution,
               // forward): the engine writes the outlocallog line
  kTemporary,  // nothing was delivered and it may work later (mailbox copy
               // failed, folder not reachable): the engine defers the
               // recipient into a retry unit; mAnswer holds the reason
};

class LocalDeliveryStep {
 public:
  virtual ~LocalDeliveryStep() = default;

  // CheckToAddress: 1 when `to` can be delivered here (it may be rewritten,
  // e.g. an alias target), 0 when it is refused with the reason in
  // `answer`. `is_list` is set when the address names a mailing list,
  // `no_reply` when that list asks for no refusal reports.
  virtual int CheckToAddress(const std::string& from, std::string& to, std::string& answer, int& is_list,
                             int& no_reply) = 0;

  // The mailing-list test: 1 when the address (also its "-request" form)
  // names a list under "SOFTWARE\TRALM\ZEB\Lists", else 0.
  virtual int IsMailingList(std::string_view address) = 0;

  // CheckUseTime: 1 when delivery to `to` is allowed now, 0 when not.
  virtual int CheckUseTime(const std::string& from, const std::string& to, const std::string& server) = 0;

  // SendLocalMail: delivers rcp.mTo of the message rcp.mMSG. `queue_folder`
  // ends with "/", `envelope_name` is the claimed envelope's queue name
  // (e.g. "B0000000123.rcp"), `index` the 1-based recipient line.
  virtual LocalOutcome SendLocalMail(const std::string& name_servers, const std::string& queue_folder,
                                     RcpInfo& rcp, const std::string& envelope_name, int index) = 0;
};

// The outcome of a route choice.
struct RouteChoice {
  int result = 0;    // GetSMTPServer's result: 1 a route was chosen
  int found = 0;     // a host to try exists
  int answered = 0;  // some server answered when asked
};

class RemoteDeliveryStep {
 public:
  virtual ~RemoteDeliveryStep() = default;

  // GetSMTPServer: chooses the host for `domain` into rcp.mServer,
  // rcp.mPort and rcp.mTLS. `name_servers` may be changed (the engine
  // restores it afterwards).
  virtual RouteChoice GetSMTPServer(std::string& name_servers, const std::string& domain, RcpInfo& rcp) = 0;

  // SendGlbalMail: 1 when delivered; otherwise the failure code (the
  // server's reply code, 0 when no connection was made, -1 for addresses
  // set aside for a later pass). It may read further recipient lines of
  // the same transaction through rcp.mRcpStream and then leaves the next
  // unprocessed one in rcp.mTo / rcp.mDomain (rcp.mReadResult false when
  // none is left). Accepted addresses go to the ".$OK" list and
  // undelivered ones to the ".$NG" list (marker_lists.h); mOKCount,
  // mNGCount, mSentTo and mAnswer are set.
  virtual int SendGlbalMail(RcpInfo& rcp) = 0;

  // Forgets the per-route values the route choice left for the SMTP client
  // (gateway credentials); called when a delivery's outcome is decided.
  virtual void ClearRoute() {}

  // CleanMXCashList: empties the MX cache (at start, with MXAutoClean).
  virtual void CleanMXCashList() {}
};

// Why a recipient is reported. Only the caller knows that a mailing list
// refused the post (the report then comes from the list's request
// address); no text of a reply makes one.
enum class ReportReason {
  kUndeliverable,
  kListRefusal,
};

class ReportStep {
 public:
  virtual ~ReportStep() = default;
  // ReturnMail: queues a delivery report to rcp.mFrom about rcp.mTo with
  // the reason in rcp.mAnswer. Works on its own copy of the record. False
  // when a report that is due could not be queued: the caller then keeps
  // the recipient in the queue, so that it is tried, and reported, again.
  virtual bool ReturnMail(const std::string& name_servers, const RcpInfo& rcp, int index,
                          ReportReason reason) = 0;
};

// The steps in force. Never null: until a real step is installed, the
// placeholders of step_factory.cpp stand in.
struct DeliverySteps {
  std::shared_ptr<LocalDeliveryStep> local;
  std::shared_ptr<RemoteDeliveryStep> remote;
  std::shared_ptr<ReportStep> report;
};

// The steps orvlds runs with (step_factory.cpp: the one place that names
// the implementations).
DeliverySteps MakeProductionSteps();

// The process's steps; installed before the first pass and only read after.
const DeliverySteps& Steps();
void InstallSteps(const DeliverySteps& steps);

}  // namespace orvel::delivery
