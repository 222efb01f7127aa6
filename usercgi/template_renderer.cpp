/*
 * Builds the response from a template file. Data runs one way: PagePath turns the request's
 * template set and a page name into a path, RenderTemplate loads that file, and RenderTemplateText
 * cuts it into pieces and lets the mark found in a piece decide what is written. RenderOutcome
 * goes the same way unless the run is on the command line. An empty path is the signal for a
 * refused name, and it ends in the same message as a file that cannot be read.
 */
#include "usercgi/template_renderer.h"

#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "usercgi/template_marks.h"

namespace orvel::usercgi {
namespace {

// Builders are optional callbacks: a mark whose builder is not set produces no output, and the
// rest of the page goes on.
void CallListBuilder(CgiContext& ctx, ListMark list) {
  const ListBuilders& b = ctx.builders;
  switch (list) {
    case ListMark::kIdLists:
      if (b.list_users) b.list_users(ctx, true);
      break;
    case ListMark::kIdDump:
      if (b.list_users) b.list_users(ctx, false);
      break;
    case ListMark::kMlMembers:
      // The list's name becomes a key: only a plain name does.
      if (b.list_list_entries && platform::IsSafeName(ctx.request.text(Field::mlname))) {
        b.list_list_entries(
            ctx, "SOFTWARE\\TRALM\\ZEB\\Lists\\" + ctx.request.text(Field::mlname) + "\\Members", 0);
      }
      break;
    case ListMark::kMlLists:
      if (b.list_list_entries) b.list_list_entries(ctx, "SOFTWARE\\TRALM\\ZEB\\Lists", 1);
      break;
    case ListMark::kDomLists:
      if (b.list_local_domains) b.list_local_domains(ctx, true);
      break;
    case ListMark::kAliasesLists:
      if (b.list_aliases) b.list_aliases(ctx);
      break;
    case ListMark::kLogList:
      if (b.list_log_files) b.list_log_files(ctx);
      break;
    case ListMark::kVersion:
      if (b.write_component_list) b.write_component_list(ctx, 0);
      break;
    case ListMark::kVersionSmtp:
      if (b.write_component_list) b.write_component_list(ctx, 1);
      break;
  }
}

}  // namespace

std::vector<std::string> TemplatePieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only a CR directly before a LF is dropped; a lone CR stays and counts towards the piece
    // size.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    piece += c;
    // A line of 300 characters and its LF gives pieces of 255 and 46 bytes.
    if (c == '\n' || piece.size() == kTemplatePieceSize) {
      pieces.push_back(std::move(piece));
      // A moved-from string has no specified content, so it is emptied before reuse.
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::string PagePath(const CgiContext& ctx, std::string_view page) {
  const std::string& set = ctx.request.env.path_info;
  if (!IsUsableTemplateSet(set) || !platform::IsSafeName(page)) return {};
  std::string path = ctx.values.template_folder + set + std::string(page);
  if (path.size() > kMaxPagePath) return {};
  return path;
}

void RenderTemplate(CgiContext& ctx, std::string_view page) {
  const std::string path = PagePath(ctx, page);
  std::string text;
  if (path.empty() || !platform::ReadFile(path, text)) {
    if (ctx.out.command_line()) {
      ctx.out.Raw(std::string(page.substr(0, 2)) + "\n");
    } else {
      // A refused name left no path, so the message joins the parts again; they can hold request
      // text and are escaped.
      const std::string shown =
          path.empty() ? ctx.values.template_folder + ctx.request.env.path_info + std::string(page) : path;
      ctx.out.Raw("file not found. (" + HtmlEscape(shown) + ")<BR>\n");
    }
    return;
  }
  RenderTemplateText(ctx, text);
}

void RenderOutcome(CgiContext& ctx, std::string_view page, bool ok) {
  if (ctx.out.command_line()) {
    ctx.out.Raw(ok ? "ok\n" : "ng\n");
    return;
  }
  RenderTemplate(ctx, page);
}

void RenderTemplateText(CgiContext& ctx, std::string_view text) {
  for (const std::string& piece : TemplatePieces(text)) {
    const MarkEntry* mark = FindMark(ctx, piece);
    std::string line;
    if (mark == nullptr) {
      FormatTemplateLine(piece, {}, line);
      ctx.out.Raw(line);
      continue;
    }
    MarkOutcome outcome = EvaluateMark(ctx, *mark, piece);
    switch (outcome.kind) {
      case MarkOutcome::Kind::kFormat:
        FormatTemplateLine(piece, outcome.args, line);
        ctx.out.Raw(line);
        break;
      case MarkOutcome::Kind::kReplace:
        // The replacement bypasses the formatter, so a "%" in it has no special meaning here.
        ctx.out.Raw(outcome.replacement);
        break;
      case MarkOutcome::Kind::kList:
        CallListBuilder(ctx, outcome.list);
        break;
    }
  }
}

}  // namespace orvel::usercgi
