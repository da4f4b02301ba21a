#include "record_walk.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

namespace vexa {
namespace {

// The walk_window smallest record names after walk->after, sorted. A
// max-heap of indexes into names: its top is the largest name kept, the one
// that a smaller name replaces once the window is full.
struct Pass {
  RecordWalk* walk;
  size_t heap[walk_window];
  size_t count;
  bool less(size_t a, size_t b) const { return strcmp(walk->names[a], walk->names[b]) < 0; }
};

int keep_if_among_next(void* context, const char* name) {
  Pass* p = static_cast<Pass*>(context);
  RecordWalk* walk = p->walk;
  auto less = [p](size_t a, size_t b) { return p->less(a, b); };
  if (strcmp(name, walk->after) <= 0) return 0;
  if (p->count < walk_window) {
    p->heap[p->count] = p->count;
    strcpy(walk->names[p->count], name);  // a record name fits record_name_capacity
    std::push_heap(p->heap, p->heap + ++p->count, less);
  } else if (strcmp(name, walk->names[p->heap[0]]) < 0) {
    std::pop_heap(p->heap, p->heap + p->count, less);
    strcpy(walk->names[p->heap[p->count - 1]], name);
    std::push_heap(p->heap, p->heap + p->count, less);
  }
  return 0;
}

int next_pass(RecordWalk* walk) {
  Pass p;
  p.walk = walk;
  p.count = 0;
  int result = spool_scan(walk->dirfd, spool_entry::record, keep_if_among_next, &p);
  if (result < 0) return result;
  size_t* heap = p.heap;
  size_t count = p.count;
  std::sort_heap(heap, heap + count, [&p](size_t a, size_t b) { return p.less(a, b); });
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
