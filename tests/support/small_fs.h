// A small tmpfs, mounted in a mount namespace private to this test process
// (so that nothing outside it ever sees the mount and a crashed test leaves
// none behind), which the programs the test starts inherit.
#pragma once

#include <stddef.h>

#include <string>

namespace suite {

class SmallFs {
 public:
  // Mounts a tmpfs of `bytes` at dir (which must exist); ok() tells
  // whether this machine allows it, error() why not.
  SmallFs(const std::string& dir, size_t bytes);
  ~SmallFs();
  SmallFs(const SmallFs&) = delete;
  SmallFs& operator=(const SmallFs&) = delete;

  bool ok() const { return mounted_; }
  const std::string& error() const { return error_; }

  // Fills the file system with a filler file until only `free_bytes` (a
  // multiple of the page size) are left; false on an unexpected error.
  bool fill(size_t free_bytes);
  // Removes the filler again.
  void drain();

 private:
  std::string dir_, error_;
  bool mounted_ = false;
};

}  // namespace suite
