// What the web manager's tests share: a request source made of a table of
// environment values, a body and arguments; and one run's context over a
// scratch installation, writing its page into a string.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings/admin_settings.h"
#include "tests/platform/scratch_root.h"
#include "usercgi/cgi_context.h"
#include "usercgi/request_input.h"

namespace orvel::usercgi::test {

using Env = std::map<std::string, std::string>;

// The body is handed out one byte per read: readers must not count on
// whole reads.
inline RequestSource SourceOf(Env env, std::string body = {}, std::vector<std::string> args = {}) {
  RequestSource source;
  source.args = std::move(args);
  source.getenv = [env = std::move(env)](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  auto data = std::make_shared<std::string>(std::move(body));
  auto offset = std::make_shared<std::size_t>(0);
  source.read = [data, offset](char* buffer, std::size_t size) {
    if (*offset >= data->size() || size == 0) return std::size_t{0};
    buffer[0] = (*data)[(*offset)++];
    return std::size_t{1};
  };
  return source;
}

// A run's context in a scratch installation (ORVEL_ROOT), its page in
// `page`.
struct ScratchContext {
  explicit ScratchContext(bool command_line = false)
      : layer(common::AdminSettingsOptions{}, 0, (root.path() / "spool/").string()),
        out(page, command_line),
        ctx(out, layer) {}

  orvel::test::ScratchRoot root;
  common::AdminSettings layer;
  std::stringstream page;
  PageOutput out;
  CgiContext ctx;
};

}  // namespace orvel::usercgi::test
