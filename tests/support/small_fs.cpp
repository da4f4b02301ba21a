/*
 * Mounts a size-limited tmpfs for one test and controls how much free space it has. The process
 * enters a private mount namespace at most once, then mounts the tmpfs at the given directory;
 * fill writes a filler file until the file system is full and then shortens it to leave the
 * requested space, and drain deletes it. The mount is detached on destruction.
 */
#include "small_fs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace suite {
namespace {

bool private_namespace(std::string* error) {
  // Function-local statics: the namespace is entered once per process, and a refusal, with its
  // reason, is reported to every later SmallFs.
  static int state = 0;  // 0 untried, 1 ready, -1 refused
  static std::string why;
  if (state == 0) {
    if (unshare(CLONE_NEWNS) != 0) {
      why = std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
      state = -1;
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why = std::string("making mounts private: ") + strerror(errno);
      state = -1;
    } else {
      state = 1;
    }
  }
  *error = why;
  return state == 1;
}

}  // namespace

SmallFs::SmallFs(const std::string& dir, size_t bytes) : dir_(dir) {
  // When the namespace was refused, mounted_ stays false and error_ holds the reason.
  if (!private_namespace(&error_)) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    error_ = std::string("mount tmpfs: ") + strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFs::~SmallFs() {
  // MNT_DETACH unmounts even while files in it are still open.
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

bool SmallFs::fill(size_t free_bytes) {
  const std::string path = dir_ + "/.filler";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  char page[4096];
  memset(page, 'f', sizeof page);
  off_t size = 0;
  // Pages are written until the file system refuses; ENOSPC or a zero-byte write ends the loop
  // normally.
  for (;;) {
    const ssize_t n = write(fd, page, sizeof page);
    if (n > 0) {
      size += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != ENOSPC) {
      close(fd);
      return false;
    }
    break;
  }
  // Shortening returns exactly free_bytes: a filler of 1048576 bytes with free_bytes 8192 is cut
  // to 1040384. A filler smaller than free_bytes fails.
  const bool ok = size >= static_cast<off_t>(free_bytes) &&
                  ftruncate(fd, size - static_cast<off_t>(free_bytes)) == 0;
  close(fd);
  return ok;
}

void SmallFs::drain() {
  unlink((dir_ + "/.filler").c_str());
}

}  // namespace suite
