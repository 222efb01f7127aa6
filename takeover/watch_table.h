// The watch table ipwatch.dat: one watched address per line, written as
// options "-c=\\partner -i=address -f=connection -m=mask -t=number". A line
// is split before each blank that is followed by "-", so values may hold
// blanks but not " -"; each option is "-", one letter (either case), "="
// and its value.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::takeover {

inline constexpr std::size_t kTableLineLimit = 1023;  // longer lines are cut
inline constexpr std::size_t kFieldLimit = 255;       // longer values are cut
inline constexpr std::string_view kDefaultMask = "255.255.255.0";

struct WatchLine {
  std::string partner;  // -c=: "\\" and the partner computer's name
  std::string address;  // -i=: the shared IPv4 address, dotted
  // -f=: the network interface that carries the address; empty: the
  // interface the routing table sends the address out of.
  std::string connection;
  std::string mask{kDefaultMask};  // -m=
  long number = 60;                // -t=: read and traced, no effect

  // The partner's name: the -c= value from its third character on.
  [[nodiscard]] std::string PartnerName() const;
};

// GetOption: the fields of one line (defaults for options it lacks).
// `trace`, when given, gets one line per option: its text and the value
// stored.
WatchLine GetOption(std::string_view line, std::vector<std::string>* trace = nullptr);

// Reads a table file's lines (LF or CR LF), each cut at `limit` bytes. false
// when the file cannot be read.
bool ReadTableLines(const std::filesystem::path& path, std::vector<std::string>& lines,
                    std::size_t limit = kTableLineLimit);

}  // namespace orvel::takeover
