/*
 * Turns a parsed command into one child process and its outcome into 1 or 0. RunSluiceCommand
 * checks the command, builds the argument vector, opens the redirection file, starts the child and
 * waits for it. What goes wrong from the program name up to the start passes through Failed, which
 * writes the result file; once the child runs, a failure shows only as 0. The guard must come
 * before the redirection, since opening an output file empties it.
 */
#include "plugin/sluice_run.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/files/atomic_file.h"
#include "platform/files/fd_write.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "platform/process/child_process.h"
#include "plugin/sluice_guard.h"

namespace orvel::plugin {

using platform::WriteAll;

namespace {

// The most output a redirected program may write; more is not kept whole,
// so the run counts as failed.
constexpr std::size_t kOutputLimit = std::size_t{256} * 1024 * 1024;

// Goes through UTF-16; when either step fails the UTF-8 text is returned unchanged, so the reason
// is not lost.
std::string ToShiftJis(std::string_view utf8) {
  std::u16string wide;
  std::string out;
  if (platform::MultiByteToWideChar(platform::kCodePageUtf8, utf8, wide) != platform::ConvertStatus::kOk ||
      platform::WideCharToMultiByte(platform::kLocalCodePage, wide, out) != platform::ConvertStatus::kOk)
    return std::string(utf8);
  return out;
}

// The error number behind a start failure: the platform layer reports it
// as the system's text for the number.
int SpawnErrorNumber(const std::string& error) {
  for (int number : {ENOENT, E2BIG, ENOEXEC, ENOMEM, EINVAL, EACCES}) {
    // Copied because a later strerror call may overwrite the text it returned.
    const std::string text = std::strerror(number);
    if (error.size() >= text.size() && error.compare(error.size() - text.size(), text.size(), text) == 0)
      return number;
  }
  return 0;
}

// For the program "conv" with one argument "a" the text is "conv a ", CR LF, then the reason.
// Arguments are written as given, without the unquoting done for the child, and those from index
// `k` on are left out.
void WriteResultFile(const SluiceCommand& command, int error_number,
                     const std::filesystem::path& result_file) {
  std::string text = command.program;
  text += ' ';
  for (std::size_t i = 0; i < command.k && i < command.args.size(); ++i) {
    text += command.args[i];
    text += ' ';
  }
  text += "\r\n";
  std::string reason = ToShiftJis(SluiceErrorText(error_number));
  if (!reason.empty() && reason.back() == '\n') {
    reason.pop_back();
    reason += "\r\n";
  }
  text += reason;
  platform::PublishFile(result_file, text);
}

int Failed(const SluiceCommand& command, int error_number, const std::filesystem::path& result_file) {
  WriteResultFile(command, error_number, result_file);
  return 0;
}

}  // namespace

// A number without a text, such as EPERM for a refused program, leaves just the command line in
// the result file.
std::string SluiceErrorText(int error_number) {
  switch (error_number) {
    case ENOENT:
      return "ファイル名またはパス名が見つからない。\n";
    case E2BIG:
      return "引数リストが 1024 バイトを超えている。\n";
    case ENOEXEC:
      return "指定されたファイルが実行可能ファイルでないか、実行可能ファイルの形式が不正である。\n";
    case ENOMEM:
      return "メモリ不足のため子プロセスを実行できない。\n";
    case EINVAL:
      return "mode が無効。\n";
    default:
      return {};
  }
}

int RunSluiceCommand(const SluiceCommand& command, const std::filesystem::path& program_folder,
                     const std::filesystem::path& result_file) {
  if (command.too_many) return 0;
  if (command.redirect == Redirect::kNone && command.args.size() > kArgumentSlots) return 0;

  const std::string base = ProgramBaseName(command.program);
  if (!platform::IsSafeName(base)) return Failed(command, ENOENT, result_file);
  const std::filesystem::path program = program_folder / base;
  // The guard does not refuse a missing file, so this test gives it ENOENT as its reason.
  if (::access(program.c_str(), F_OK) != 0) return Failed(command, ENOENT, result_file);
  // Refused as a program that may not be started.
  if (CheckSluiceCommand(command, program_folder) != SluiceRefusal::kNone)
    return Failed(command, EPERM, result_file);

  platform::SpawnOptions options;
  options.argv.push_back(program.string());
  for (std::size_t i = 0; i < command.k && i < command.args.size(); ++i)
    options.argv.push_back(UnquotedArgument(command.args[i]));

  std::string input;
  int output_fd = -1;
  if (command.redirect != Redirect::kNone) {
    // A relative name lies in the command's folder, never in the caller's
    // current folder.
    const std::string file = RedirectTarget(command).string();
    std::printf("\nargs[%zu]=[%s]\nmOpt=[%s]\n", command.k, file.c_str(), command.program.c_str());
    if (command.redirect == Redirect::kInput) {
      if (file.empty() || !platform::ReadFile(file, input)) {
        // errno has meaning only after a read was tried, and is taken before Failed makes calls
        // that may change it.
        const int error_number = file.empty() ? ENOENT : errno;
        return Failed(command, error_number, result_file);
      }
      options.pipe_stdin = true;
    } else {
      // The path is already resolved, so O_NOFOLLOW makes the open fail on a link put there since.
      // The child writes to a pipe and does not need this descriptor, hence O_CLOEXEC.
      output_fd = file.empty()
                      ? -1
                      : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (output_fd < 0) return Failed(command, file.empty() ? ENOENT : errno, result_file);
      options.pipe_stdout = true;
    }
    std::printf("fopen(%s)\n", file.c_str());
  }
  std::fflush(stdout);

  platform::ChildProcess child;
  std::string error;
  if (!child.Start(options, &error)) {
    if (output_fd >= 0) ::close(output_fd);
    return Failed(command, SpawnErrorNumber(error), result_file);
  }
  const platform::RunResult run = child.Communicate(input, 0, kOutputLimit);
  bool complete = true;
  if (output_fd >= 0) {
    // Truncated output is not written at all, which leaves the file empty.
    complete = !run.output_truncated && WriteAll(output_fd, run.output);
    // A delayed write error may show only at close.
    if (::close(output_fd) != 0) complete = false;
  }
  return complete && run.exited && run.exit_code == 0 ? 1 : 0;
}

}  // namespace orvel::plugin
