/*
 * Turns a short or configured host name into a full one by a forward look-up followed by a reverse
 * one. GetLocalHostName hands the first address found by Resolve to ReverseOf and falls back on
 * the system's name when the given one is unknown. ReverseNameOf uses the same reverse step but
 * starts from a numeric address. No state is kept between calls.
 */
#include "common/net/local_host_name.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace orvel::common {

namespace {

std::string SystemHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Resolves `name`; on success `first` holds its first address and
// `canonical` the entry's canonical name.
bool Resolve(const std::string& name, std::uint32_t address_family, sockaddr_storage& first,
             std::string& canonical) {
  if (name.empty()) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  if (address_family == 1) {
    hints.ai_family = AF_INET6;
    hints.ai_flags |= AI_V4MAPPED | AI_ALL;
  } else {
    hints.ai_family = AF_INET;
  }
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    if (found != nullptr) freeaddrinfo(found);
    return false;
  }
  std::memset(&first, 0, sizeof first);
  // The copy is bounded by the storage and made before the list is freed, so the caller owns the
  // address.
  std::memcpy(&first, found->ai_addr, found->ai_addrlen <= sizeof first ? found->ai_addrlen : sizeof first);
  canonical = found->ai_canonname != nullptr ? found->ai_canonname : name;
  freeaddrinfo(found);
  return true;
}

std::string ReverseOf(const sockaddr_storage& address) {
  char host[NI_MAXHOST] = {};
  const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  // NI_NAMEREQD makes an address without a name fail; otherwise its numeric text would come back
  // and be taken for a host name.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0) {
    return {};
  }
  return host;
}

}  // namespace

int GetLocalHostName(std::string_view host_name, std::uint32_t address_family, std::string& out) {
  out.clear();
  std::string name(host_name);
  if (name.empty()) name = SystemHostName();
  if (name.empty()) return 0;
  sockaddr_storage first{};
  std::string canonical;
  if (Resolve(name, address_family, first, canonical)) {
    const std::string reverse = ReverseOf(first);
    if (!reverse.empty()) name = reverse;
  } else {
    // This fallback does no reverse look-up: the system's name stays as it is unless it lacks a
    // dot.
    name = SystemHostName();
    if (!Resolve(name, address_family, first, canonical)) {
      out = name;
      return 0;
    }
  }
  // A name "mx1" whose entry has the canonical name "mx1.example" becomes the latter; a name with
  // a dot is left alone.
  if (name.find('.') == std::string::npos) name = canonical;
  out = name;
  return 1;
}

std::string ReverseNameOf(std::string_view address) {
  const std::string text(address);
  addrinfo hints{};
  // A host name passed here is refused instead of being looked up.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    if (found != nullptr) freeaddrinfo(found);
    return {};
  }
  sockaddr_storage storage{};
  std::memcpy(&storage, found->ai_addr,
              found->ai_addrlen <= sizeof storage ? found->ai_addrlen : sizeof storage);
  freeaddrinfo(found);
  return ReverseOf(storage);
}

}  // namespace orvel::common
