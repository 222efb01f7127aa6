// The option text of the command plug-in comes from mailbox control files
// and list settings: decoding and splitting must take anything, and what
// they hand on must keep to the slots and the redirection rules.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin/sluice_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  return 0;
}
