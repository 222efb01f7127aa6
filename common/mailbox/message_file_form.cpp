#include "common/mailbox/message_file_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include "common/mailtext/scrambled_text.h"
#include "platform/files/file_stamp.h"

namespace orvel::common {

namespace {

struct Known {
  platform::FileStamp stamp;
  bool scrambled = false;
};

// Bounded: many large mailboxes are read again, not remembered for ever.
constexpr std::size_t kMaxKnown = 500000;

}  // namespace

MessageForm MessageFileForm(const std::string& path, const struct stat& st) {
  static std::mutex mutex;
  static auto* known = new std::unordered_map<std::string, Known>();  // kept until exit
  {
    std::lock_guard<std::mutex> hold(mutex);
    auto it = known->find(path);
    if (it != known->end() && it->second.stamp == platform::StampOf(st)) {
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
  // A file changed in the clock tick of its stat could change again with
  // the same times: such a form is used but not remembered.
  if (platform::SettledBefore(st, now)) {
    std::lock_guard<std::mutex> hold(mutex);
    if (known->size() >= kMaxKnown) known->clear();
    (*known)[path] = Known{platform::StampOf(st), scrambled};
  }
  return scrambled ? MessageForm::kScrambled : MessageForm::kPlain;
}

}  // namespace orvel::common
