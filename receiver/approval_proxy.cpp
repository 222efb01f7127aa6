/*
 * Follows chains of proxy approvers from mailbox to mailbox. An address is turned into its mailbox
 * folder, the folder's proxy file yields the next address, and this repeats until no proxy is
 * found, an address recurs or the step limit is reached. Resolving takes the end of that chain;
 * setting a proxy collects the whole chain, then replaces the file it started from.
 */
#include "receiver/approval_proxy.h"

#include <algorithm>

#include "common/mailbox/mailbox_folder.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

namespace {

constexpr std::string_view kProxyFile = "proxyuser.dat";
constexpr std::size_t kMaxProxy = 255;
// However large MailApprovalDepath is, a chain is followed this far at most.
constexpr std::uint32_t kMaxSteps = 32;

bool UsableAddress(std::string_view text) {
  if (text.empty() || text.size() > kMaxProxy) return false;
  // The cast matters where char is signed: a byte of 0x80 or above would be negative and count as
  // a control character.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == 0x7F; });
}

bool Passed(const std::vector<std::string>& chain, std::string_view address) {
  return std::any_of(chain.begin(), chain.end(),
                     [&](const std::string& a) { return platform::EqualNoCase(a, address); });
}

// The chain of proxies from `start`: its proxy, then the proxies of
// theirs, `steps` further steps at most.
std::vector<std::string> ProxyChain(const ProxyLookup& lookup, std::string_view start_folder,
                                    std::string_view start, std::uint32_t steps) {
  std::vector<std::string> chain;
  std::string current = ReadProxyUser(start_folder);
  std::vector<std::string> passed{std::string(start)};
  for (std::uint32_t step = 0; !current.empty() && !Passed(passed, current); ++step) {
    chain.push_back(current);
    passed.push_back(current);
    // Checked after the push, so the chain can hold steps + 1 proxies: with steps 1, the first
    // proxy is added at step 0 and its own proxy at step 1.
    if (step >= steps) break;
    // An address without a local mailbox gives an empty folder, for which ReadProxyUser returns
    // empty, and the loop ends.
    current = ReadProxyUser(LocalMailboxFolder(lookup, current));
  }
  return chain;
}

}  // namespace

std::string ReadProxyUser(std::string_view mailbox_folder) {
  if (mailbox_folder.empty()) return {};
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(common::MailboxFile(mailbox_folder, kProxyFile), lines) || lines.empty()) {
    return {};
  }
  std::string_view line = lines.front();
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
  return UsableAddress(line) ? std::string(line) : std::string();
}

std::string LocalMailboxFolder(const ProxyLookup& lookup, std::string_view address) {
  if (lookup.mailbox == nullptr || address.find('@') == std::string_view::npos ||
      common::IsLocalDomain(*lookup.mailbox, address) == 0) {
    return {};
  }
  std::string folder;
  if (common::GetBaseDirectory(*lookup.mailbox, address, lookup.local_address, folder) == 0) return {};
  return folder;
}

std::string ResolveProxyApprover(const ProxyLookup& lookup, std::string_view approver) {
  const std::vector<std::string> chain =
      ProxyChain(lookup, LocalMailboxFolder(lookup, approver), approver, std::min(lookup.depth, kMaxSteps));
  return chain.empty() ? std::string(approver) : chain.back();
}

bool SetProxyApprover(const ProxyLookup& lookup, std::string_view mailbox_folder, std::string_view proxy,
                      std::vector<std::string>& former) {
  // The chain has to be read before the file is replaced. Only the folder is known here, so the
  // start is empty and the owner's own address can appear in the chain once.
  former = ProxyChain(lookup, mailbox_folder, {}, std::min(lookup.depth, kMaxSteps));
  std::reverse(former.begin(), former.end());
  return platform::PublishFile(common::MailboxFile(mailbox_folder, kProxyFile), proxy);
}

}  // namespace orvel::receiver
