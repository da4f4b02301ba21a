// Another user holding one of their files, as a process of its own: an
// open-file-description write lock (which claims a record) or a write lease
// (which makes everyone else's open of the file fail or wait). The hold
// lasts until the holder is destroyed, which kills the process.
#pragma once

#include <sys/types.h>

#include <string>

namespace suite {

enum class Hold { write_lock, write_lease };

class FileHolder {
 public:
  // Starts a process that becomes uid and takes the hold on path; held()
  // tells whether it got it.
  FileHolder(const std::string& path, uid_t uid, Hold how);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace suite
