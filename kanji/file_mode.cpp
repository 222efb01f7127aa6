// File mode: files converted in place through a temporary file, or written
// to standard output; standard input filtered to standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "kanji/buffer_io.h"
#include "kanji/conversion.h"
#include "kanji/kanji.h"
#include "kanji/options.h"
#include "kanji/temp_file.h"
#include "platform/files/unique_fd.h"

namespace orvel::kanji {

namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;

std::string SystemError(int err) { return "qkc: " + std::error_code(err, std::generic_category()).message(); }

using Descriptor = platform::UniqueFd;

// Closes `fd` now; 0 or the error number.
int CloseError(Descriptor& fd) { return fd.Close() ? 0 : errno; }

// Removes the temporary file unless it has been renamed into place.
class TempFile {
 public:
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  std::string& path() { return path_; }
  void Published() { path_.clear(); }

 private:
  std::string path_;
};

bool Failed(ConverterState& st, std::string& message) {
  message = st.error;
  return false;
}

bool IsReadOnly(const char* name, const struct stat& sb) {
  return (sb.st_mode & 0222) == 0 || faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0;
}

// Converts standard input to standard output.
bool ConvertStream(ConverterState& st, std::string& message) {
  st.ResetForInput();
  st.in_fd = STDIN_FILENO;
  st.out_fd = STDOUT_FILENO;
  if (!RefillInput(st)) return st.failed ? Failed(st, message) : true;
  if (!PrepareConversion(st, st.in_buf.data(), st.in_end)) {
    // Pass the text through as it is.
    st.detected = KanjiCode::kNoKanji;
    st.line_end_mode = LineEnd::kKeep;
  }
  RunConversion(st);
  FlushOutput(st);
  return st.failed ? Failed(st, message) : true;
}

// Converts one operand. Returns false when the call is to end with `message`;
// a file that cannot be opened or needs nothing is passed over.
bool ConvertFile(ConverterState& st, const char* name, int& opened, std::string& message) {
  Descriptor in(open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) return true;
  ++opened;
  struct stat sb {};
  if (fstat(in.get(), &sb) != 0) {
    message = SystemError(errno);
    return false;
  }
  if (!S_ISREG(sb.st_mode)) return true;
  if (!st.ToStdout) {
    // Renaming over a symbolic link would replace the link, not its file.
    struct stat lsb {};
    if (lstat(name, &lsb) != 0 || S_ISLNK(lsb.st_mode)) return true;
    if (IsReadOnly(name, sb)) return true;
  }
  if (sb.st_size == 0) return true;

  st.ResetForInput();
  st.in_fd = in.get();
  if (!RefillInput(st)) return st.failed ? Failed(st, message) : true;
  if (!PrepareConversion(st, st.in_buf.data(), st.in_end)) return true;

  TempFile temp;
  int temp_fd = -1;
  if (!st.ToStdout) {
    switch (CreateTempBeside(name, temp.path(), temp_fd)) {
      case TempFileResult::kAllNamesTaken:
        message = "CodeConvertor: Cannot open temporary file";
        return false;
      case TempFileResult::kFailed:
        return true;
      case TempFileResult::kCreated:
        break;
    }
  }
  Descriptor out(temp_fd);
  st.out_fd = st.ToStdout ? STDOUT_FILENO : out.get();

  RunConversion(st);
  if (st.failed) return Failed(st, message);
  if (const int err = CloseError(in); err != 0) {
    message = SystemError(err);
    return false;
  }
  st.in_fd = -1;
  FlushOutput(st);
  if (st.failed) return Failed(st, message);
  if (st.ToStdout) return true;

  if (st.StripCtrlZ && st.last_written == kCtrlZ &&
      ftruncate(out.get(), static_cast<off_t>(st.bytes_written - 1)) != 0) {
    message = SystemError(errno);
    return false;
  }
  // The converted file keeps its owner where we may give it (a conversion
  // run by root must not take a user's file away from that user), then its
  // permission bits, which a change of owner may have cleared.
  if (fchown(out.get(), sb.st_uid, sb.st_gid) != 0) {
    // Not ours to give: the file gets our own owner, as any new file would.
  }
  if (fsync(out.get()) != 0 || fchmod(out.get(), sb.st_mode & 07777) != 0) {
    message = SystemError(errno);
    return false;
  }
  if (const int err = CloseError(out); err != 0) {
    message = SystemError(err);
    return false;
  }
  if (rename(temp.path().c_str(), name) != 0) {
    message = SystemError(errno);
    return false;
  }
  temp.Published();
  return true;
}

}  // namespace

bool CodeConvertFiles(int argc, const char* const argv[], std::string& message) {
  message.clear();
  ConverterState st;
  std::vector<std::string_view> operands;
  if (!ParseArguments(st, argc, argv, /*file_mode=*/true, operands)) return Failed(st, message);
  if (operands.empty()) st.FromStdin = true;
  if (st.FromStdin) st.ToStdout = true;
  if (!AllocateBuffers(st)) return Failed(st, message);

  if (st.FromStdin) return ConvertStream(st, message);

  int opened = 0;
  for (std::string_view operand : operands) {
    const std::string name(OperandText(operand));
    if (!ConvertFile(st, name.c_str(), opened, message)) return false;
  }
  if (opened == 0) {
    message = "CodeConvertor: File not found or permission denied";
    return false;
  }
  return true;
}

}  // namespace orvel::kanji
