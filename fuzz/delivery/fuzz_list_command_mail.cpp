// Command mails and list messages come from anyone: the subject's code,
// the ARTICLE range and the list copy's header rewrite must take any bytes.
// Properties: no code this process did not make is ever accepted (the
// installation secret is fresh); an accepted range is never reversed; the
// list copy leaves everything after the header byte for byte as it was.
// Input: a subject or range text, a NUL byte, then a message.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "delivery/agent_state.h"
#include "delivery/list_articles.h"
#include "delivery/list_codes.h"
#include "delivery/list_copy.h"

namespace {

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path p = "/tmp/orvfz-list-" + std::to_string(::getpid());
    std::filesystem::create_directories(p);
    orvel::delivery::Agent().settings.spool_root = p.string() + "/";
    return p;
  }();
  return folder;
}

void Write(const std::filesystem::path& path, std::string_view text) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

std::string Read(const std::filesystem::path& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// The text after the first empty line (CR LF or LF); npos when none.
std::size_t BodyStart(std::string_view text) {
  std::size_t line = 0;
  while (line < text.size()) {
    const std::size_t lf = text.find('\n', line);
    if (lf == std::string_view::npos) return std::string_view::npos;
    const std::string_view content = text.substr(line, lf - line);
    if (content.empty() || content == "\r") return lf + 1;
    line = lf + 1;
  }
  return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel::delivery;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\0');
  const std::string_view subject = text.substr(0, cut);
  const std::filesystem::path folder = Folder();

  ListCode code;
  if (ReadListCode(subject, code) || ReadListCode(CodeOfSubject(subject), code)) __builtin_trap();
  ArticleRange range;
  if (ParseArticleRange(subject, range) && range.first > range.last) __builtin_trap();

  if (cut == std::string_view::npos) return 0;
  const std::string_view message = text.substr(cut + 1);
  Write(folder / "in.MSG", message);
  ListHeaderLines header{true, "ml", "example.test", "B0000000001@host"};
  if (WriteListCopy(folder / "in.MSG", folder / "out.MSG", header) != ListCopyResult::kOk) return 0;
  const std::string copy = Read(folder / "out.MSG");
  const std::size_t in_body = BodyStart(message);
  if (in_body != std::string_view::npos) {
    const std::size_t out_body = BodyStart(copy);
    if (out_body == std::string_view::npos || copy.substr(out_body) != message.substr(in_body))
      __builtin_trap();
  }
  return 0;
}
