// Interrupt-safe file input and output shared by the library and vexactl.
#pragma once

#include <stddef.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace vexa {

// Writes every byte of the vector, resuming after short writes and EINTR.
// 0, or a negated errno value.
int write_all(int fd, const struct iovec* iov, int count);

// Reads the file at path (relative paths resolve against dirfd) into buf,
// NUL-terminated, at most cap - 1 bytes. When the file holds more, the result
// is -EFBIG unless truncate is set, in which case the first cap - 1 bytes are
// kept. Result: the number of bytes read, or a negated errno value.
ssize_t read_small_file(int dirfd, const char* path, char* buf, size_t cap, bool truncate);

// fsync that retries after EINTR; 0 or a negated errno value.
int sync_fd(int fd);

}  // namespace vexa
