/*
 * Creates, appends to and removes a session's work files, with the made flag deciding whether
 * RemoveSessionFile may delete by path.
 */
#include "receiver/session_work_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/fd_write.h"

namespace orvel::receiver {

bool MakeSessionFile(SessionFile& file, const std::string& path) {
  // O_APPEND puts each write at the end, even after a read has moved the offset.
  file.fd.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666));
  file.made = file.fd.valid();
  return file.made;
}

bool AppendToSessionFile(const SessionFile& file, std::string_view data) {
  return file.fd.valid() && platform::WriteAll(file.fd.get(), data);
}

void RemoveSessionFile(SessionFile& file, const std::string& path) {
  file.fd.Close();
  if (file.made && !path.empty()) ::unlink(path.c_str());
  file.made = false;
}

void DropSessionFile(SessionFile& file, const std::string& path) {
  file.fd.Close();
  file.made = false;
  if (!path.empty()) ::unlink(path.c_str());
}

// Closes without unlinking; with made cleared, a later RemoveSessionFile leaves the paths alone.
void LetGoSessionFiles(SessionWorkFiles& work) {
  work.rcp.fd.Close();
  work.rcp.made = false;
  work.msg.fd.Close();
  work.msg.made = false;
}

}  // namespace orvel::receiver
