/*
 * Reads an alert command from its ini file and starts it for one mailbox. Each part of the
 * AlertCommand becomes one argument, and an empty one still keeps its place in the vector.
 */
#include "logreport/alert_program.h"

#include "platform/files/text_file.h"
#include "platform/process/child_process.h"

namespace orvel::logreport {

bool ReadAlertIni(const std::filesystem::path& file, AlertCommand& out) {
  std::string text;
  if (!platform::ReadFile(file, text)) return false;
  // Cuts the first line off `text`; without a line feed the whole text is the line and nothing is
  // left for the next call.
  auto take_line = [&text](std::string& line) {
    const std::size_t lf = text.find('\n');
    line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text = lf == std::string::npos ? std::string() : text.substr(lf + 1);
  };
  take_line(out.program);
  take_line(out.argument);
  out.rest = text;
  return !out.program.empty();
}

bool RunAlertProgram(const AlertCommand& command, std::string_view mailbox) {
  if (mailbox.starts_with('-')) return false;
  platform::SpawnOptions options;
  options.argv = {command.program, std::string(mailbox), command.argument, command.rest};
  options.search_path = command.program.find('/') == std::string::npos;
  const platform::RunResult result = platform::RunProcess(options);
  return result.started;
}

}  // namespace orvel::logreport
