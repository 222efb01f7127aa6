/*
 * Decides whether a program file may run and whether a redirection may open its file, and answers
 * with the first refusal found. CheckSluiceCommand sends the program through CheckRunnableFile,
 * then takes the path from RedirectTarget and accepts it when it lies below the command's folder
 * or is the message file used as input. No state is kept between calls, so an answer holds for the
 * file system as it was at that moment.
 */
#include "plugin/sluice_guard.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/files/safe_name.h"
#include "platform/text/ascii_case.h"

namespace orvel::plugin {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuitePrograms[] = {
#include "plugin/suite_programs.inc"
};

bool IsSuiteProgramName(std::string_view name) {
  return std::any_of(std::begin(kSuitePrograms), std::end(kSuitePrograms),
                     [name](std::string_view program) { return platform::EqualNoCase(name, program); });
}

// Follows links, so the answer describes the file a link leads to. Every failure gives nullopt,
// not just a missing file.
std::optional<struct stat> StatOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool WritableByOthers(const fs::path& folder) {
  const std::optional<struct stat> st = StatOf(folder);
  return st && (st->st_mode & S_IWOTH) != 0;
}

// True when `path` lies below `folder` (both with every link resolved); the
// folder itself, also written with a closing "/", is not below it.
bool Inside(fs::path path, const std::string& folder) {
  std::error_code ec;
  const fs::path base = fs::canonical(folder, ec);
  if (ec || path.empty()) return false;
  // A closing "/" leaves an empty last element, which would make "/m/bob/" look like something
  // below "/m/bob".
  if (!path.has_filename()) path = path.parent_path();
  // For the folder "/m/bob", the path "/m/bob/out" uses up the base with "out" left over;
  // "/m/bobby" differs at the last element, which a plain text prefix test would miss.
  const auto [b, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  return b == base.end() && p != path.end();
}

bool SameResolvedPath(const fs::path& a, std::string_view b) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(fs::path(b), ec);
  return !ec && !a.empty() && resolved == a;
}

}  // namespace

SluiceRefusal CheckRunnableFile(const fs::path& file, const fs::path& program_folder) {
  // Tested before the file is looked up, so a suite name is refused even where no such file
  // exists.
  if (IsSuiteProgramName(file.filename().string())) return SluiceRefusal::kSuiteProgram;
  std::error_code ec;
  const fs::path real = fs::canonical(file, ec);
  if (ec) return SluiceRefusal::kNone;
  const std::optional<struct stat> st = StatOf(real);
  if (!st) return SluiceRefusal::kNone;
  if (IsSuiteProgramName(real.filename().string())) return SluiceRefusal::kSuiteProgram;
  // A hard link has a name of its own that resolving links does not undo; the device and inode
  // give it away.
  for (std::string_view program : kSuitePrograms) {
    const std::optional<struct stat> suite = StatOf(program_folder / program);
    if (suite && SameFile(*suite, *st)) return SluiceRefusal::kSuiteProgram;
  }
  if ((st->st_mode & (S_ISUID | S_ISGID)) != 0) return SluiceRefusal::kSetId;
  // Group write counts for the file but not for its folders. The second folder matters when `file`
  // is a link: whoever can write there can point it elsewhere.
  if ((st->st_mode & (S_IWGRP | S_IWOTH)) != 0 || WritableByOthers(real.parent_path()) ||
      WritableByOthers(file.parent_path())) {
    return SluiceRefusal::kWritable;
  }
  return SluiceRefusal::kNone;
}

fs::path RedirectTarget(const SluiceCommand& command) {
  if (command.redirect == Redirect::kNone) return {};
  const std::string name = UnquotedArgument(command.redirect_file);
  if (name.empty()) return {};
  fs::path path(name);
  if (path.is_relative()) path = fs::path(command.folder) / path;
  std::error_code ec;
  // The weak form accepts a file that does not exist yet, as an output file may not.
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? fs::path() : resolved;
}

SluiceRefusal CheckSluiceCommand(const SluiceCommand& command, const fs::path& program_folder) {
  // A command with too many arguments runs nothing and opens nothing; one
  // without a usable program name fails on its own.
  if (command.too_many) return SluiceRefusal::kNone;
  const std::string base = ProgramBaseName(command.program);
  if (platform::IsSafeName(base)) {
    const SluiceRefusal program = CheckRunnableFile(program_folder / base, program_folder);
    if (program != SluiceRefusal::kNone) return program;
  }
  if (command.redirect == Redirect::kNone || UnquotedArgument(command.redirect_file).empty())
    return SluiceRefusal::kNone;
  // A target that could not be resolved is empty, passes neither test below and ends as
  // kRedirectOutside.
  const fs::path target = RedirectTarget(command);
  if (Inside(target, command.folder)) return SluiceRefusal::kNone;
  if (command.redirect == Redirect::kInput && SameResolvedPath(target, command.message))
    return SluiceRefusal::kNone;
  return SluiceRefusal::kRedirectOutside;
}

std::string_view SluiceRefusalText(SluiceRefusal refusal) {
  switch (refusal) {
    case SluiceRefusal::kSuiteProgram:
      return "a program of the suite";
    case SluiceRefusal::kSetId:
      return "a set-user-ID or set-group-ID file";
    case SluiceRefusal::kWritable:
      return "a file others may change";
    case SluiceRefusal::kRedirectOutside:
      return "a redirection outside its folder";
    case SluiceRefusal::kNone:
      break;
  }
  return {};
}

}  // namespace orvel::plugin
