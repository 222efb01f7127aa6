/*
 * Formats a printf-style message once into a string, then hands the finished text to both trace
 * outputs as a "%s" argument, so a percent sign inside it is not read as a format again.
 */
#include "delivery/local_trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "delivery/delivery_log.h"

namespace orvel::delivery {

namespace {

std::string Vformat(const char* format, va_list args) {
  va_list again;
  // The measuring call uses up args, so the writing call needs its own copy.
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(size));
  }
  va_end(again);
  return text;
}

}  // namespace

void TraceBoth(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Vformat(format, args);
  va_end(args);
  VerboseTrace("%s", text.c_str());
  SenderTrace("%s", text.c_str());
}

void TraceBothAny(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Vformat(format, args);
  va_end(args);
  VerboseTrace("%s", text.c_str());
  SenderTraceAny("%s", text.c_str());
}

}  // namespace orvel::delivery
