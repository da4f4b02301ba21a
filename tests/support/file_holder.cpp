/*
 * Holds a lock or lease on a file as another user from a forked process. The child switches to the
 * given ids, takes the hold, reports success as one byte over a pipe, then waits in pause, keeping
 * its descriptor and with it the hold. The constructor blocks until that byte arrives; the
 * destructor kills and reaps the child.
 */
#include "file_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace suite {
namespace {

bool take(const std::string& path, Hold how) {
  if (how == Hold::write_lease) {
    // Kept while the kernel asks for it back.
    signal(SIGIO, SIG_IGN);
    int fd = open(path.c_str(), O_RDONLY);
    return fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  }
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int fd = open(path.c_str(), O_RDWR);
  return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

FileHolder::FileHolder(const std::string& path, uid_t uid, Hold how) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    // The group is changed first, while the process still has the privilege to do so.
    bool ok = setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0 && take(path, how);
    (void)!write(ready[1], ok ? "y" : "n", 1);
    if (ok) pause();
    _exit(ok ? 0 : 1);
  }
  close(ready[1]);
  char answer = 0;
  held_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
}

FileHolder::~FileHolder() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace suite
