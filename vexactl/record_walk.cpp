#include "record_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace vexa {
namespace {

// The walk_window smallest record names after walk->after, sorted. A
// max-heap of indexes into names: its top is the largest name kept, the one
// that a smaller name replaces once the window is full.
int next_pass(RecordWalk* walk) {
  int own = fcntl(walk->dirfd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return -errno;
  DIR* dir = fdopendir(own);
  if (!dir) {
    int e = errno;
    close(own);
    return -e;
  }
  rewinddir(dir);
  size_t heap[walk_window];
  size_t count = 0;
  auto less = [walk](size_t a, size_t b) { return strcmp(walk->names[a], walk->names[b]) < 0; };
  int result = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      result = -errno;
      break;
    }
    const char* name = entry->d_name;
    if (!spool_is_record_name(name) || strcmp(name, walk->after) <= 0) continue;
    if (count < walk_window) {
      heap[count] = count;
      strcpy(walk->names[count], name);  // a record name fits record_name_capacity
      std::push_heap(heap, heap + ++count, less);
    } else if (strcmp(name, walk->names[heap[0]]) < 0) {
      std::pop_heap(heap, heap + count, less);
      strcpy(walk->names[heap[count - 1]], name);
      std::push_heap(heap, heap + count, less);
    }
  }
  closedir(dir);
  if (result < 0) return result;
  std::sort_heap(heap, heap + count, less);
  // The names in order, in place: follow each cycle of the permutation.
  char slot[record_name_capacity];
  for (size_t i = 0; i < count; ++i) {
    if (heap[i] == i) continue;
    strcpy(slot, walk->names[i]);
    size_t j = i;
    while (heap[j] != i) {
      strcpy(walk->names[j], walk->names[heap[j]]);
      size_t k = heap[j];
      heap[j] = j;
      j = k;
    }
    strcpy(walk->names[j], slot);
    heap[j] = j;
  }
  walk->count = count;
  walk->next = 0;
  walk->ended = count < walk_window;
  return 0;
}

}  // namespace

void walk_start(RecordWalk* walk, int dirfd) {
  walk->dirfd = dirfd;
  walk->after[0] = '\0';
  walk->count = walk->next = 0;
  walk->ended = false;
}

int walk_next(RecordWalk* walk, char* name) {
  if (walk->next == walk->count) {
    if (walk->ended) return 1;
    int r = next_pass(walk);
    if (r < 0) return r;
    if (walk->count == 0) return 1;
  }
  strcpy(name, walk->names[walk->next++]);
  strcpy(walk->after, name);
  return 0;
}

}  // namespace vexa
