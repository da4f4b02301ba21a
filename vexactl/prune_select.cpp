#include "prune_select.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "ctl_spool.h"

namespace vexa {
namespace {

// Names of a range, gathered while they are few enough to be sorted.
constexpr size_t gather_capacity = 4096;
// A pass splits its range by the next split_chars characters of the names;
// each is a digit or a hexadecimal digit (the separators at fixed places sort
// alike in every name), so 16 values per character.
constexpr size_t split_chars = 3;
constexpr size_t bucket_count = 16 * 16 * 16;

struct Named {
  char name[record_name_capacity];
  unsigned long long cost;
};

// One pass: the caller's records whose names begin with prefix form the
// range.
struct Pass {
  int dirfd;
  bool first;
  char prefix[record_name_capacity];
  size_t prefix_length;
  unsigned long long below;  // cost of the caller's records that sort before the range
  size_t in_range;
  unsigned long long bucket_cost[bucket_count];
  size_t bucket_records[bucket_count];
  char bucket_chars[bucket_count][split_chars];  // what the names of each bucket go on with
  Named* gathered;                               // gather_capacity of them
  size_t gathered_count;
  SpoolTotal total;                  // first pass
  char least[record_name_capacity];  // first pass: the least and greatest name
  char most[record_name_capacity];
};

unsigned value_of(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 0;
}

size_t bucket_of(const char* rest) {
  size_t b = 0;
  for (size_t i = 0; i < split_chars; ++i) {
    b = b * 16 + value_of(*rest);
    if (*rest) ++rest;
  }
  return b;
}

int visit(void* context, const char* name) {
  Pass* p = static_cast<Pass*>(context);
  struct stat st;
  const char* why;
  int r =
      p->first ? ctl_look_listed(p->dirfd, name, &st) : ctl_look_record(p->dirfd, name, &st, &why);
  if (r != 0) return 0;
  const unsigned long long cost = record_cost(st);
  if (p->first) {
    if (p->total.records == 0 || strcmp(name, p->least) < 0) strcpy(p->least, name);
    if (p->total.records == 0 || strcmp(name, p->most) > 0) strcpy(p->most, name);
    ++p->total.records;
    p->total.cost += cost;
  }
  const int side = strncmp(name, p->prefix, p->prefix_length);
  if (side < 0) p->below += cost;
  if (side != 0) return 0;
  ++p->in_range;
  const char* rest = name + p->prefix_length;
  const size_t b = bucket_of(rest);
  if (p->bucket_records[b]++ == 0) strncpy(p->bucket_chars[b], rest, split_chars);
  p->bucket_cost[b] += cost;
  if (p->gathered_count < gather_capacity) {
    Named& n = p->gathered[p->gathered_count++];
    strcpy(n.name, name);  // a record name fits
    n.cost = cost;
  }
  return 0;
}

int run_pass(Pass* p) {
  p->below = 0;
  p->in_range = 0;
  p->gathered_count = 0;
  memset(p->bucket_cost, 0, sizeof p->bucket_cost);
  memset(p->bucket_records, 0, sizeof p->bucket_records);
  return spool_scan(p->dirfd, spool_entry::record, visit, p);
}

int by_name(const void* a, const void* b) {
  return strcmp(static_cast<const Named*>(a)->name, static_cast<const Named*>(b)->name);
}

// The range is gathered whole: the name where the running total reaches
// excess. When it never does (records went away meanwhile), the last name
// of the range, or the prefix itself, which no name is less than or equal
// to but those before the range.
void last_of_gathered(Pass* p, unsigned long long excess, char* last) {
  Named* g = p->gathered;
  qsort(g, p->gathered_count, sizeof *g, by_name);
  unsigned long long sum = p->below;
  strcpy(last, p->prefix);
  for (size_t i = 0; i < p->gathered_count; ++i) {
    strcpy(last, g[i].name);
    sum += g[i].cost;
    if (sum >= excess) return;
  }
}

// Narrows the range to the bucket where the running total reaches excess
// (the last one when it never does); false when it cannot be narrowed
// (empty, or one whole name already).
bool narrow(Pass* p, unsigned long long excess) {
  unsigned long long sum = p->below;
  size_t chosen = bucket_count;
  for (size_t b = 0; b < bucket_count; ++b) {
    if (p->bucket_records[b] == 0) continue;
    chosen = b;
    if (sum + p->bucket_cost[b] >= excess) break;
    sum += p->bucket_cost[b];
  }
  if (chosen == bucket_count) return false;
  const size_t was = p->prefix_length;
  for (size_t i = 0; i < split_chars && p->bucket_chars[chosen][i]; ++i)
    p->prefix[p->prefix_length++] = p->bucket_chars[chosen][i];
  p->prefix[p->prefix_length] = '\0';
  return p->prefix_length > was;
}

}  // namespace

unsigned long long record_cost(const struct stat& st) {
  const unsigned long long length =
      st.st_size > 0 ? static_cast<unsigned long long>(st.st_size) : 0;
  const unsigned long long blocks = (length + cost_block - 1) / cost_block;
  return (blocks > 0 ? blocks : 1) * cost_block;
}

int prune_select(int dirfd, unsigned long long max_size, SpoolTotal* total, char* last) {
  last[0] = '\0';
  Pass* p = static_cast<Pass*>(malloc(sizeof(Pass)));
  Named* gathered = static_cast<Named*>(malloc(gather_capacity * sizeof(Named)));
  int r = p && gathered ? 0 : -ENOMEM;
  if (r == 0) {
    p->dirfd = dirfd;
    p->first = true;
    p->prefix[0] = '\0';
    p->prefix_length = 0;
    p->gathered = gathered;
    p->total = {0, 0};
    r = run_pass(p);
  }
  if (r == 0) *total = p->total;
  if (r == 0 && p->total.cost > max_size) {
    const unsigned long long excess = p->total.cost - max_size;
    p->first = false;
    if (excess >= p->total.cost) {
      strcpy(last, p->most);  // every one goes
    } else if (p->in_range > gather_capacity) {
      // Every name lies between the least and the greatest, so shares
      // their common prefix: the first narrowing for free.
      size_t& n = p->prefix_length;
      for (; p->least[n] && p->least[n] == p->most[n]; ++n) p->prefix[n] = p->least[n];
      p->prefix[n] = '\0';
      while (r == 0 && (r = run_pass(p)) == 0 && p->in_range > gather_capacity)
        if (!narrow(p, excess)) break;
    }
    if (r == 0 && p->in_range <= gather_capacity) last_of_gathered(p, excess, last);
  }
  free(p);
  free(gathered);
  return r;
}

}  // namespace vexa
