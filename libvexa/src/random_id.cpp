/*
 * Turns kernel random bytes into an event id. random_bytes fills half as many bytes as the id has
 * characters, using getrandom and falling back to /dev/urandom when the system call is absent.
 * random_event_id then writes each byte as two alphabet characters, high half first.
 */
#include "random_id.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace vexa {
namespace {

// Each byte yields two characters, one per half byte.
constexpr size_t byte_count = event_id_length / 2;

// getrandom() is missing on old kernels; /dev/urandom is the same source.
int read_urandom(unsigned char* bytes) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  size_t got = 0;
  int result = 0;
  while (got < byte_count) {
    ssize_t n = read(fd, bytes + got, byte_count - got);
    if (n < 0 && errno == EINTR) continue;
    // If end of file arrives before enough bytes have been read, the result is -EIO, because errno
    // carries no reason in that case.
    if (n <= 0) {
      result = n < 0 ? -errno : -EIO;
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  return result;
}

int random_bytes(unsigned char* bytes) {
  size_t got = 0;
  while (got < byte_count) {
    // getrandom may return fewer bytes than asked for, so the loop keeps going until the buffer is
    // full.
    ssize_t n = getrandom(bytes + got, byte_count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // ENOSYS is the only error that switches to the device; every other error is returned as it
      // is.
      if (errno == ENOSYS) return read_urandom(bytes);
      return -errno;
    }
    got += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int random_event_id(char out[event_id_length + 1]) {
  static constexpr const char* digits = vexa_rules::event_id_alphabet;
  static_assert(sizeof vexa_rules::event_id_alphabet - 1 == 16, "one digit per half byte");
  unsigned char bytes[byte_count];
  int r = random_bytes(bytes);
  if (r < 0) return r;
  for (size_t i = 0; i < byte_count; ++i) {
    // The byte 0xa7 becomes digits[10] followed by digits[7].
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
  out[event_id_length] = '\0';
  return 0;
}

}  // namespace vexa
