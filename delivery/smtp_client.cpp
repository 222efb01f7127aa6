/*
 * Carries one message over one connection: name look-up, connecting, TLS where asked for, the
 * dialogue, and the turning of its outcome into a return code. SendGlbalMail drives the rest:
 * ConnectHost opens the transport in SmtpConnection, SendMailMess talks over it, and the transport
 * is closed at the end whatever the outcome. Answer text, counters and the current recipient
 * travel in the shared RcpInfo, which the dialogue changes as it goes. Cached MX entries are
 * dropped when a host cannot be reached, takes no recipient or greets late.
 */
#include "delivery/smtp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/settings/settings_access.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/local_trace.h"
#include "delivery/marker_lists.h"
#include "delivery/mx_cache.h"
#include "delivery/route.h"
#include "delivery/smtp_reply.h"
#include "mirror/reserved_name.h"
#include "platform/files/file_time.h"
#include "platform/files/safe_name.h"

namespace orvel::delivery {

namespace {

constexpr std::string_view kSmtpIpKey = "SOFTWARE\\ORVEL\\ZEB\\Domain\\SmtpIP";
// Counts repeats, not the first attempt: a peer that keeps refusing gets up to 31 passes over the
// same address list.
constexpr int kMaxConnectTries = 30;

struct AddrInfoFree {
  void operator()(addrinfo* a) const {
    if (a != nullptr) ::freeaddrinfo(a);
  }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

// On failure the result is null and errno holds the getaddrinfo code, so callers print it with
// gai_strerror, before another call overwrites it.
AddrInfoPtr LookUp(const std::string& host, const std::string& service, int family, int flags) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* result = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
  if (rc != 0) {
    errno = rc;
    return AddrInfoPtr();
  }
  return AddrInfoPtr(result);
}

// The source address configured for the sender's domain: MTAIP, else the
// domain's SmtpIP value up to its first blank.
std::string SourceAddress(const RcpInfo& rcp) {
  const std::size_t at = rcp.mFrom.find('@');
  if (at == std::string::npos) return {};
  const std::string domain = rcp.mFrom.substr(at + 1);
  std::string address = GetMTAIP(domain);
  VerboseTrace("GetMTAIP [%s] [%s] len=%d \n", domain.c_str(), address.c_str(),
               static_cast<int>(address.size()));
  if (!address.empty()) return address;
  const std::string name = mirror::WithReservedPrefix(domain);
  // The domain comes from the message's sender, so it is checked before it serves as a value name.
  if (!platform::IsSafeName(name)) return {};
  address = common::GetRegString(kSmtpIpKey, name, "");
  // Without a blank, find gives npos and the whole value stays; "a b" becomes "a".
  address = address.substr(0, address.find(' '));
  VerboseTrace("Get DOMAIN_SMTPIP [%s] [%s] len=%d\n", domain.c_str(), address.c_str(),
               static_cast<int>(address.size()));
  return address;
}

// Tries the addresses of one look-up in order; false when none connects.
bool ConnectAny(RcpInfo& rcp, SmtpConnection& c, const addrinfo* list, const std::string& source) {
  const AgentSettings& s = Settings();
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    AddrInfoPtr bound;
    if (!source.empty()) {
      // The source is looked up in the family of the address being tried, since a socket cannot
      // bind across families. AI_NUMERICHOST avoids a name server query, and port "0" leaves the
      // local port to the system. If this yields nothing, Connect gets a null source and the
      // attempt still goes ahead.
      bound = LookUp(source, "0", a->ai_family, AI_NUMERICHOST | AI_PASSIVE);
      if (bound) {
        VerboseTrace("Resolve address [%s] and port [%d], code %d\n", source.c_str(), 0, 0);
      } else {
        VerboseTrace("Resolve address [%s] and port [%d], code %d: %s\n", source.c_str(), 0, errno,
                     gai_strerror(errno));
      }
    }
    const SmtpTransport::Io io = c.transport.Connect(
        a->ai_addr, a->ai_addrlen, bound ? bound->ai_addr : nullptr, bound ? bound->ai_addrlen : 0,
        static_cast<int>(s.send_data_buffer_size), static_cast<int>(s.send_data_timeout));
    if (io == SmtpTransport::Io::kOk) return true;
    if (io == SmtpTransport::Io::kStopped) return false;
  }
  (void)rcp;
  return false;
}

}  // namespace

int ConnectHost(RcpInfo& rcp, SmtpConnection& c) {
  const AgentSettings& s = Settings();
  // Set first, so that each return of -1 below leaves a 451 text for the retry decision.
  rcp.mAnswer = "451 socket connect failed.";
  const char* tag = c.tag.c_str();
  common::SslCtxPtr ctx;
  if (rcp.mTLS != 0) {
    ctx = common::CreateTlsClientContext(common::TlsOptionMask(s.secure_lay_option), s.secuer_lay_cipher);
    if (!ctx) {
      TraceBothAny("ConnectHost():SSL_CTX_new() failed SMTP=[%s] PORT=[%d]\n", rcp.mServer.c_str(),
                   rcp.mPort);
    }
  }
  const std::string service = std::to_string(rcp.mPort);
  TraceBoth("[%s] getaddrinfo:domain=%s\n", tag, rcp.mServer.c_str());
  // 0 asks for IPv4 first, other values for IPv6; the second family is looked up only when the
  // first look-up fails.
  const bool six_first = s.address_family != 0;
  int family = six_first ? AF_INET6 : AF_INET;
  AddrInfoPtr list = LookUp(rcp.mServer, service, family, 0);
  if (!list) {
    family = six_first ? AF_INET : AF_INET6;
    list = LookUp(rcp.mServer, service, family, 0);
  }
  if (!list) {
    VerboseTrace("Cannot resolve address [%s] and port [%s], error %d: %s\n", rcp.mServer.c_str(),
                 service.c_str(), errno, gai_strerror(errno));
    return -1;
  }
  const std::string source = s.mtaip_on != 0 ? SourceAddress(rcp) : std::string();
  c.connect_try = 0;
  for (;;) {
    if (ConnectAny(rcp, c, list.get(), source)) break;
    if (Stopping()) return -1;
    // Setting 2 also changes to IPv4 when IPv6 addresses exist but none connects. This happens
    // once, as family is then AF_INET, and comes before any repeat, so the 30 repeats are spent on
    // IPv4. If the new look-up fails, control drops to the error return.
    if (s.address_family == 2 && family == AF_INET6) {
      family = AF_INET;
      list = LookUp(rcp.mServer, service, family, 0);
      if (list) continue;
    } else if (c.transport.last_error() == ECONNREFUSED && c.connect_try < kMaxConnectTries) {
      ++c.connect_try;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const int error = c.transport.last_error();
    VerboseTrace("winsock connect failed. %s (socket error code=%d)\n", rcp.mServer.c_str(), error);
    TraceBothAny("[%s] ConnectHost: winsock connect failed. (socket error code=%d)\n", tag, error);
    return -1;
  }
  TraceBoth("[%s] ConnectHost: winsock connect success.\n", tag);
  if (s.send_data_buffer_size > 0) {
    int size = 0;
    socklen_t length = sizeof size;
    ::getsockopt(c.transport.fd(), SOL_SOCKET, SO_SNDBUF, &size, &length);
    TraceBoth("[%s] Set Send Buffer size = %d\n", tag, size);
  }
  if (ctx) {
    // A failed handshake shows as a failed greeting.
    std::string step;
    if (c.transport.StartTls(std::move(ctx), rcp.mServer, static_cast<int>(s.recv_data_timeout), &step) !=
        SmtpTransport::Io::kOk) {
      TraceBothAny("ConnectHost():%s() failed SMTP=[%s] PORT=[%d]\n", step.c_str(), rcp.mServer.c_str(),
                   rcp.mPort);
    } else {
      rcp.mTLS = 1;
    }
  }
  TraceBoth("[%s] ConnectHost: retrun mscok (%x) / WSAGetLastError() = (%d);\n", tag,
            static_cast<unsigned>(c.transport.fd()), c.transport.last_error());
  return c.transport.fd();
}

int SendGlbalMail(RcpInfo& rcp) {
  const AgentSettings& s = Settings();
  SmtpConnection c;
  c.tag = common::SpoolBaseName(rcp.mMSG);
  const char* tag = c.tag.c_str();
  rcp.mBeforeHelo = rcp.mBeforeData = 1;
  // Taken before the look-up, so connecting and a TLS handshake made there count towards the
  // greeting limit below.
  rcp.mStart = platform::FileTimeNow();
  rcp.mSetAside = 0;
  TraceBoth("[%s] SendGlbalMail:domain=%s\n", tag, rcp.mTo.c_str());
  TraceBoth("[%s] ConnectHost(%s)\n", tag, rcp.mServer.c_str());

  int fd = -1;
  // With mInTime at 0 nothing is connected: fd stays -1 and the recipient is recorded as after a
  // failed connect, but with an empty answer.
  if (rcp.mInTime == 0) {
    rcp.mAnswer.clear();
  } else {
    fd = ConnectHost(rcp, c);
  }
  int result = 0;
  if (fd < 0) {
    DelMXCashList(rcp.mDomain);
    rcp.mToSave = rcp.mTo;
    AppendListLine(rcp.mNGList, rcp.mTo);
    ++rcp.mNGCount;
    ReadNextRecipient(rcp);
  } else {
    // Copied because the dialogue moves mDomain on to the next pending recipient, while the cache
    // entries to drop belong to this connection's domain.
    const std::string connection_domain = rcp.mDomain;
    const int sent = SendMailMess(c, rcp);
    // mOKCount is also 0 after a refused DATA, because the dialogue then moves the accepted
    // addresses to ".$NG".
    if (sent == 0 || rcp.mOKCount == 0) {
      DelMXCashList(connection_domain);
      result = SmtpReplyCode(std::string_view(rcp.mAnswer).substr(0, 3));
      if (s.old_retry_mode != 0) {
        // mBeforeHelo is cleared only after an accepted EHLO. Past that point, a 554 ahead of DATA
        // becomes 553, and so does a code under 500 once a recipient has failed: 451 with mNGCount
        // 1 returns 553.
        if (rcp.mBeforeHelo != 0 && result != 220) {
          result = 0;
        } else if ((rcp.mBeforeData != 0 && result == 554) || (rcp.mNGCount != 0 && result < 500)) {
          result = 553;
        }
      }
    } else {
      result = sent;
    }
    const std::uint64_t late =
        static_cast<std::uint64_t>(s.greeting_timeout) * platform::kFileTimeTicksPerSecond;
    // The first test keeps the unsigned subtraction from wrapping when no greeting came (greeted
    // is 0) or the clock went back. With a greeting_timeout of 30, a greeting after 31 seconds
    // drops the entries even if the message was delivered; one at exactly 30 keeps them.
    if (c.greeted > rcp.mStart && c.greeted - rcp.mStart > late) DelMXCashList(connection_domain);
    // Must come last, to replace whatever code was worked out above.
    if (c.set_aside) result = -1;
  }
  c.transport.Close();
  TraceBoth("[%s] SendGlbalMail:return code=%d\n", tag, result);
  return result;
}

}  // namespace orvel::delivery
