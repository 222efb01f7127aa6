// The receiver's queue throttle: while too many envelopes wait in the queue,
// a new connection waits before its dialogue starts.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/mailbox/mailbox_settings.h"

namespace orvel::common {

// Wakes the delivery agent; the text is the reason ("Go").
using WakeFn = std::function<void(std::string_view reason)>;
// Sleeps the given number of milliseconds (replaceable in tests).
using SleepFn = std::function<void(std::size_t milliseconds)>;

// The number of envelope files ("*.rcp", any case) in `folder`; the count
// stops early when *stop becomes true.
std::size_t CountQueueEnvelopes(const std::filesystem::path& folder, const std::atomic<bool>* stop = nullptr);

// WaitQueueSync: returns at once when SpoolFsSync is 0. Otherwise counts the
// envelopes of the queue folder, wakes the delivery agent, and returns when
// the service stops or at most SpoolFsSync envelopes wait; else sleeps as
// many milliseconds as envelopes were counted and counts again.
void WaitQueueSync(const MailboxSettings& s, const std::atomic<bool>* stop, const WakeFn& wake,
                   const SleepFn& sleep = {});

}  // namespace orvel::common
