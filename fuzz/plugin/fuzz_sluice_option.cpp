// The option text of the command plug-in comes from mailbox control files
// and list settings: decoding and splitting must take anything, and what
// they hand on must keep to the slots and the redirection rules. A
// redirection the checks let through names a file inside the mailbox
// folder, or the message itself to be read.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "plugin/sluice_command.h"
#include "plugin/sluice_guard.h"

namespace {

// An empty program folder and a mailbox folder of the run's own: no program
// exists, so only the redirection decides.
struct Folders {
  Folders() {
    char pattern[] = "/tmp/orvfzXXXXXX";
    root = std::filesystem::canonical(mkdtemp(pattern));
    std::filesystem::create_directories(root / "prog");
    std::filesystem::create_directories(root / "box");
    box = std::filesystem::canonical(root / "box");
  }
  ~Folders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;
  std::filesystem::path root;
  std::filesystem::path box;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folders folders;
  std::string option(reinterpret_cast<const char*>(data), size);
  option.resize(option.find('\0') == std::string::npos ? option.size() : option.find('\0'));  // a C text
  orvel::plugin::DecodePercentEscapes(option);
  if (option.find('\0') != std::string::npos) __builtin_trap();
  const orvel::plugin::SluiceCommand c = orvel::plugin::ParseSluiceOption(option, "/box/", "/q/B1.MSG");
  if (c.program.find_first_of("?+") != std::string::npos) __builtin_trap();
  if (!c.too_many) {
    if (c.args.size() > orvel::plugin::kArgumentSlots) __builtin_trap();
    if (c.k > c.args.size()) __builtin_trap();
    if (c.redirect == orvel::plugin::Redirect::kNone && c.k != c.args.size()) __builtin_trap();
  }
  for (const std::string& a : c.args) orvel::plugin::UnquotedArgument(a);
  const std::string base = orvel::plugin::ProgramBaseName(c.program);
  if (base.find('/') != std::string::npos) __builtin_trap();

  const std::string message = (folders.root / "B1.MSG").string();
  const orvel::plugin::SluiceCommand in_box = orvel::plugin::ParseOptionBuffer(
      std::string_view(reinterpret_cast<const char*>(data), size), folders.box.string() + "/", message);
  if (orvel::plugin::CheckSluiceCommand(in_box, folders.root / "prog") ==
      orvel::plugin::SluiceRefusal::kNone) {
    const std::filesystem::path target = orvel::plugin::RedirectTarget(in_box);
    const std::string text = target.string();
    const bool inside = text.size() > folders.box.string().size() + 1 &&
                        text.compare(0, folders.box.string().size() + 1, folders.box.string() + "/") == 0;
    const bool fed_message = in_box.redirect == orvel::plugin::Redirect::kInput && text == message;
    if (!target.empty() && !inside && !fed_message) __builtin_trap();
  }
  return 0;
}
