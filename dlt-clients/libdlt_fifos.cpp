/*
 * Writes the two FIFO paths into caller buffers with snprintf, returning false when output failed
 * or was cut short.
 */
#include "libdlt_fifos.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace libdlt_fifos {
namespace {

constexpr char default_dir[] = "/tmp";

const char* pipe_dir() {
  const char* dir = getenv("DLT_PIPE_DIR");
  return dir != nullptr ? dir : default_dir;
}

bool fits(int n, size_t size) {
  // snprintf returns the length it wanted, so n equal to size means one character was lost to the
  // terminator.
  return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

bool client_fifo(char* out, size_t size) {
  return fits(snprintf(out, size, "%s/dltpipes/dlt%d", pipe_dir(), static_cast<int>(getpid())),
              size);
}

bool daemon_fifo(char* out, size_t size) {
  return fits(snprintf(out, size, "%s/dlt", pipe_dir()), size);
}

}  // namespace libdlt_fifos
