// Reads every event queued on a non-blocking inotify descriptor, for the
// caches that keep what they read from folders until an event says it
// changed (folder_name_cache.cpp, change_watch.cpp).
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace orvel::platform {

// Calls `apply(event, name)` for each queued event, `name` empty for an
// event about the watched folder itself, until none is left (EAGAIN).
// `buffer` is room reused from call to call.
template <class Apply>
void ReadInotifyEvents(int fd, std::vector<char>& buffer, Apply&& apply) {
  if (fd < 0) return;
  // Room for many events per read; the size a name may have is bounded.
  buffer.resize(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) return;  // EAGAIN: nothing more queued
    std::size_t at = 0;
    while (at + sizeof(inotify_event) <= static_cast<std::size_t>(n)) {
      inotify_event ev{};
      std::memcpy(&ev, buffer.data() + at, sizeof ev);
      const char* name_at = buffer.data() + at + sizeof(inotify_event);
      at += sizeof(inotify_event) + ev.len;
      if (at > static_cast<std::size_t>(n)) break;
      apply(ev, ev.len > 0 ? std::string_view(name_at, ::strnlen(name_at, ev.len)) : std::string_view());
    }
  }
}

}  // namespace orvel::platform
