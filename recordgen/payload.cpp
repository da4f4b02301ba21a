#include "payload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "payload_limits.h"
#include "recordgen_messages.h"

namespace {

// What a payload file may be: a regular file, or a directory, which opens
// but cannot be read. A FIFO could hold up the run for good and opening a
// device can act on it, so neither is opened.
bool may_open(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// fopen(path, "r") for a file of that kind only. It is looked at before it
// is opened, and the opened file must be the one looked at; O_NONBLOCK stays
// set, which reads of a regular file ignore.
FILE* open_payload_file(const char* path) {
  struct stat seen, opened;
  if (stat(path, &seen) != 0 || !may_open(seen)) return nullptr;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* file = fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev &&
                       opened.st_ino == seen.st_ino && may_open(opened)
                   ? fdopen(fd, "r")
                   : nullptr;
  if (!file) close(fd);
  return file;
}

int read_payload_file(const char* path, char* buffer) {
  FILE* file = open_payload_file(path);
  if (!file) {
    fprintf(stderr, payload_open_msg, path);
    return -ENOENT;
  }
  // Only the first payload_max bytes matter; the rest is never read.
  size_t got = fread(buffer, 1, payload_max, file);
  bool failed = got == 0 && ferror(file);
  fclose(file);
  return failed ? -EIO : 0;
}

void copy_payload_argument(const char* payload, char* buffer) {
  memcpy(buffer, payload, strnlen(payload, payload_max));
}

// The whole of standard input is consumed so that a writer feeding it never
// blocks or gets a broken pipe; what does not fit is read through a small
// scratch buffer and dropped, so memory use does not grow with the input.
void read_standard_input(char* buffer) {
  if (fread(buffer, 1, payload_max, stdin) != payload_max) return;
  char scratch[64 * 1024];
  while (fread(scratch, 1, sizeof scratch, stdin) == sizeof scratch) {
  }
}

}  // namespace

int gather_payload(const Settings& settings, char* buffer) {
  if (settings.payload_file) return read_payload_file(settings.payload_file, buffer);
  if (settings.payload) {
    copy_payload_argument(settings.payload, buffer);
    return 0;
  }
  read_standard_input(buffer);
  return 0;
}
