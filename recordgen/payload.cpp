#include "payload.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "payload_limits.h"
#include "recordgen_messages.h"

namespace {

int read_payload_file(const char* path, char* buffer) {
  FILE* file = fopen(path, "r");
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
