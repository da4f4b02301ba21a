// Interrupt-safe file input and output shared by the library and vexactl.
#pragma once

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace vexa {

// Whether the last component of a path may be a symbolic link. Paths that
// other users can plant things in (spool entries, the opt-in file, the
// configuration file) never follow one; system files may.
enum class links { refuse, follow };

// The one way to open a file that someone else may have put in place: it
// looks at the entry first without opening it (fstatat), so that a FIFO or
// device is never opened, not even for a moment; it never follows a final
// symbolic link (unless asked), never blocks (O_NONBLOCK also makes a lease
// holder's file fail at once with -EWOULDBLOCK), and checks that what it
// opened is the regular file it looked at. flags adds to O_NOFOLLOW |
// O_NONBLOCK | O_CLOEXEC | O_NOCTTY (O_RDONLY when no access mode is given;
// O_CREAT takes mode). A descriptor (O_NONBLOCK left set, which a regular
// file ignores), or a negated errno value: those of file_type_error, -ESTALE
// when the entry was replaced between the look and the open, or the
// system's.
int open_regular(int dirfd, const char* path, int flags, links how = links::refuse,
                 unsigned mode = 0);

// What open_regular refuses, from the status of an entry that was not
// opened: 0 for a regular file, -ELOOP for a link, -EISDIR for a directory,
// -EINVAL for anything else.
int file_type_error(const struct stat& st);

// The second half of open_regular, for a caller that has looked at the
// entry itself (fstatat with the same link rule) and found it acceptable:
// opens it and checks that the opened file is the inode in *st, which then
// receives the opened file's status. A descriptor or a negated errno value.
int open_seen(int dirfd, const char* path, int flags, links how, struct stat* st);

// The reason for a failed open_regular, in words: its own results named,
// the C library's text for the rest.
const char* file_error_text(int negated_errno);

// Writes every byte of the vector, resuming after short writes and EINTR.
// 0, or a negated errno value.
int write_all(int fd, const struct iovec* iov, int count);

// Reads the regular file at path, opened through open_regular, into buf,
// NUL-terminated, at most cap - 1 bytes. When the file holds more, the
// result is -EFBIG unless truncate is set, in which case the first cap - 1
// bytes are kept. Result: the number of bytes read, or a negated errno value.
ssize_t read_small_file(const char* path, char* buf, size_t cap, bool truncate);

// Reads from fd into buf until it is full or the file ends; the number of
// bytes read, or a negated errno value.
ssize_t read_full(int fd, char* buf, size_t cap);

// fsync that retries after EINTR; 0 or a negated errno value.
int sync_fd(int fd);

}  // namespace vexa
