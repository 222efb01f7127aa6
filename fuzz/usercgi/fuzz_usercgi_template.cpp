// Page templates: any text rendered with request values that carry markup.
// A line without a mark prints as written but for "%%"; a value never
// reaches the page unescaped; nothing a template says is read as a value
// it was not given.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "common/settings/admin_settings.h"
#include "usercgi/template_format.h"
#include "usercgi/template_renderer.h"

using namespace orvel::usercgi;

namespace {

// "%%" read left to right as one "%"; everything else as it stands.
std::string Collapsed(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string plain;
  FormatTemplateLine(text, {}, plain);
  if (plain != Collapsed(text)) __builtin_trap();

  static const orvel::common::AdminSettings layer(orvel::common::AdminSettingsOptions{}, 0,
                                                  "/nonexistent/spool/");
  std::stringstream page;
  PageOutput out(page, true);  // command-line mode: bytes as they are
  CgiContext ctx(out, layer);
  // Markup directly before the marker byte: only a value can put it there
  // (doubled, so that no value begins with the marker: tablemode drops the
  // first character).
  const std::string hostile = "<<\x1f\"\"\x1f";
  for (std::size_t i = 0; i < kFieldCount; ++i) ctx.request.SetText(static_cast<Field>(i), hostile);
  ctx.request.SetNumber(Field::holdlimit, -1);
  ctx.request.env.server_name = hostile;
  RenderTemplateText(ctx, text);
  if (text.find('\x1f') == std::string_view::npos) {
    const std::string result = page.str();
    if (result.find("<\x1f") != std::string::npos || result.find("\"\x1f") != std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
