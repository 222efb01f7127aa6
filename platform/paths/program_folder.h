// Where a program's own data files (rule files, .dat files) lie.
#pragma once

#include <string>
#include <string_view>

namespace orvel::platform {

// The folder of the running executable (/proc/self/exe), ending with "/".
std::string ExecutableFolder();

// The program folder of the service `service_name`: the ImagePath value of
// the key "SYSTEM\CurrentControlSet\Services\<service_name>" cut after its
// last "/"; when that value is missing, empty or holds no "/", the folder of
// the running executable. Always ends with "/".
std::string ProgramFolder(std::string_view service_name);

// A path as a setting gives it: absolute paths unchanged, others relative to
// `program_folder` (which ends with "/").
std::string ResolveInFolder(std::string_view path, std::string_view program_folder);

}  // namespace orvel::platform
