#include "debug.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vexa {

void debug_note(const char* call, const char* format, ...) {
  const char* wanted = getenv("LIBVEXA_DEBUG");
  if (!wanted || strcmp(wanted, "1") != 0) return;
  // One fprintf per line: stderr is unbuffered, so build the line first and
  // hand it over whole, where threads cannot interleave it.
  char line[1024];
  va_list ap;
  va_start(ap, format);
  int n = snprintf(line, sizeof line, "vexa: %s: ", call);
  if (n > 0 && static_cast<size_t>(n) < sizeof line)
    vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, ap);
  va_end(ap);
  fprintf(stderr, "%s\n", line);
}

}  // namespace vexa
