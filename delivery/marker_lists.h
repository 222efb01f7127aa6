// The per-message lists beside a message being delivered: <name>.$OK (the
// recipients the server accepted in the current transaction) and
// <name>.$NG (the recipients not delivered in the current unit of work),
// one address a line. They belong to the worker that holds the message's
// claim; recovery deletes leftovers, so they need no publication step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::delivery {

// Appends one address line (CR LF), creating the list when missing.
bool AppendListLine(const std::filesystem::path& list, std::string_view address);

// Creates the list anew holding only `address`.
bool RewriteList(const std::filesystem::path& list, std::string_view address);

// Creates the list anew holding `addresses` (none: an empty list).
bool RewriteListLines(const std::filesystem::path& list, const std::vector<std::string>& addresses);

// Creates the list when it is missing; what it holds stays.
bool EnsureList(const std::filesystem::path& list);

// How many times this thread has opened a list for writing: a caller that
// finds the count unchanged over a piece of work knows it made no list.
std::uint64_t ListWritesOfThisThread();

// The addresses of a list (empty lines left out); false when it cannot be
// read (missing).
bool ReadListLines(const std::filesystem::path& list, std::vector<std::string>& out);

}  // namespace orvel::delivery
