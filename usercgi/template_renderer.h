// RenderTemplate: writes one page of the installation's templates to the
// response. The page file is the template folder, the template set (the
// request's PATH_INFO) and the page name joined; it is copied in pieces of
// at most 255 bytes (a piece ends after a line end), and a piece that holds
// a mark becomes the format of the mark's values (template_format.h), is
// replaced by the mark's text, or gives way to the mark's list builder.
// A piece without a mark is formatted with no values ("%%" prints "%").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

inline constexpr std::size_t kTemplatePieceSize = 255;
inline constexpr std::size_t kMaxPagePath = 255;

// The pieces of a template's text: CR LF read as LF; each piece ends after
// a LF or after kTemplatePieceSize bytes.
std::vector<std::string> TemplatePieces(std::string_view text);

// The page's file: template folder + set + page; empty when the set is not
// a usable folder name, the page is not a plain file name, or the path
// would pass kMaxPagePath bytes.
std::string PagePath(const CgiContext& ctx, std::string_view page);

// Writes the page. A page that cannot be opened prints, in command-line
// mode, the first two characters of its name and a line end ("ok", "ng"),
// otherwise "file not found. (<path>)<BR>".
void RenderTemplate(CgiContext& ctx, std::string_view page);

// The same for a template's text.
void RenderTemplateText(CgiContext& ctx, std::string_view text);

// The page of an outcome; in command-line mode the text "ok\n" or "ng\n"
// instead.
void RenderOutcome(CgiContext& ctx, std::string_view page, bool ok);

}  // namespace orvel::usercgi
