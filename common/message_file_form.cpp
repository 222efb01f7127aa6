#include "common/message_file_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "common/scrambled_text.h"

namespace orvel::common {

namespace {

struct Known {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool scrambled = false;
};

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool Same(const Known& k, const struct stat& st) {
  return k.dev == st.st_dev && k.ino == st.st_ino && k.size == st.st_size &&
         k.mtime_ns == Nanoseconds(st.st_mtim) && k.ctime_ns == Nanoseconds(st.st_ctim);
}

// A file changed in the clock tick of its stat could change again with the
// same times: such a form is used but not remembered.
bool SettledBefore(const struct stat& st, const timespec& now) {
  const timespec& c = st.st_ctim;
  return c.tv_sec != now.tv_sec ? c.tv_sec < now.tv_sec : c.tv_nsec < now.tv_nsec;
}

// Bounded: many large mailboxes are read again, not remembered for ever.
constexpr std::size_t kMaxKnown = 500000;

}  // namespace

MessageForm MessageFileForm(const std::string& path, const struct stat& st) {
  static std::mutex mutex;
  static auto* known = new std::unordered_map<std::string, Known>();  // kept until exit
  {
    std::lock_guard<std::mutex> hold(mutex);
    auto it = known->find(path);
    if (it != known->end() && Same(it->second, st)) {
      return it->second.scrambled ? MessageForm::kScrambled : MessageForm::kPlain;
    }
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return MessageForm::kUnreadable;
  unsigned char first = 0;
  const bool ok = st.st_size == 0 || ::read(fd, &first, 1) == 1;
  ::close(fd);
  if (!ok) return MessageForm::kUnreadable;
  const bool scrambled = st.st_size > 0 && first == kScrambleMarker;
  if (SettledBefore(st, now)) {
    std::lock_guard<std::mutex> hold(mutex);
    if (known->size() >= kMaxKnown) known->clear();
    (*known)[path] = Known{st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim),
                           Nanoseconds(st.st_ctim), scrambled};
  }
  return scrambled ? MessageForm::kScrambled : MessageForm::kPlain;
}

}  // namespace orvel::common
