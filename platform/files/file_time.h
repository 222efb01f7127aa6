// File times of the original system: 100 ns units since 1601-01-01 UTC.
// Kept in that unit where files store them, so the files keep their meaning.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>

namespace orvel::platform {

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t kFileTimeUnixOffset = 11644473600ULL;
inline constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000ULL;

constexpr std::uint64_t UnixToFileTime(std::int64_t seconds, std::uint32_t nanoseconds = 0) {
  return (static_cast<std::uint64_t>(seconds + static_cast<std::int64_t>(kFileTimeUnixOffset))) *
             kFileTimeTicksPerSecond +
         nanoseconds / 100;
}

// Whole Unix seconds (rounded down) of a file time.
constexpr std::int64_t FileTimeToUnix(std::uint64_t file_time) {
  return static_cast<std::int64_t>(file_time / kFileTimeTicksPerSecond) -
         static_cast<std::int64_t>(kFileTimeUnixOffset);
}

constexpr std::uint64_t TimespecToFileTime(const timespec& ts) {
  return UnixToFileTime(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

// The current time as a file time.
std::uint64_t FileTimeNow();

// When a file came into being, as a file time: its birth time where the
// file system keeps one, else its last modification. False when the file
// cannot be examined.
bool FileCreationTime(const std::filesystem::path& path, std::uint64_t& file_time);

}  // namespace orvel::platform
