/*
 * Preloaded in front of the C library to make chosen allocations fail:
 * strdup of the text in FAILALLOC_STRDUP, and calloc of FAILALLOC_CALLOC
 * bytes in total. Everything else is served by malloc as usual.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

char* strdup(const char* s) {
  const char* victim = getenv("FAILALLOC_STRDUP");
  if (victim && strcmp(s, victim) == 0) {
    errno = ENOMEM;
    return NULL;
  }
  size_t n = strlen(s) + 1;
  char* copy = malloc(n);
  if (copy) memcpy(copy, s, n);
  return copy;
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > (size_t)-1 / size) {
    errno = ENOMEM;
    return NULL;
  }
  size_t total = count * size;
  const char* victim = getenv("FAILALLOC_CALLOC");
  if (victim && total == strtoull(victim, NULL, 10)) {
    errno = ENOMEM;
    return NULL;
  }
  void* p = malloc(total);
  if (p) memset(p, 0, total);
  return p;
}
