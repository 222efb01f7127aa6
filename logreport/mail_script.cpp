/*
 * Builds the shell script that runs the analyzer for each chosen log and mails its report.
 * MailScriptText composes the lines, and CommandLine passes each word through ShellQuote so that
 * the shell takes it literally.
 */
#include "logreport/mail_script.h"

#include <vector>

#include "logreport/analyzer_run.h"
#include "logreport/program_files.h"

namespace orvel::logreport {
namespace {

std::string CommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += ShellQuote(word);
  }
  return line + "\n";
}

}  // namespace

// Nothing is special inside single quotes except the quote itself, so each one closes the text,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty text gives '', which
// still counts as a word.
std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string MailScriptText(const std::string& folder, const MailerSettings& s, Language language,
                           bool single_mail, const std::string& orvel_root) {
  std::string text = "#!/bin/sh\n";
  text += "ORVEL_ROOT=" + ShellQuote(orvel_root) + "\nexport ORVEL_ROOT\n";
  text += "cd " + ShellQuote(folder) + " || exit 1\n";
  const std::string analyzer = folder + std::string(kAnalyzerProgram);
  // The attachment is named without a folder and found through the cd above. Each mail uses the
  // same name, so it has to follow the analyzer run it reports on.
  auto mail_line = [&](int type) {
    return CommandLine({folder + std::string(kMailerProgram), s.to,
                        "-subject=" + std::string(LogName(type, language)),
                        "-message=" + std::string(FrontString(kStringAttachedLog, language)),
                        "-attach=" + std::string(kTextReportName)});
  };
  int last = 0;
  for (int type = 1; type <= 9; ++type) {
    if (!s.log[type - 1]) continue;
    std::vector<std::string> words = {
        analyzer, "-n", "-d", "-v1", "-m" + std::to_string(s.analyzekey), "-l" + std::to_string(type)};
    if (type == 9) {
      words.push_back("-p" + std::to_string(s.log9percent));
      if (s.log9send) words.push_back("-a");
    }
    text += CommandLine(words);
    if (!single_mail) text += mail_line(type);
    last = type;
  }
  if (single_mail) text += mail_line(last);
  return text;
}

}  // namespace orvel::logreport
