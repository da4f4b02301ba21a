#include "facts.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "line_reader.h"
#include "sysio.h"

namespace vexa {
namespace {

// Only the head of a file is searched: enough for a whole os-release, and
// /proc/cpuinfo has the first processor's lines first.
constexpr size_t search_limit = 16 * 1024;
// Lines are cut to the reader's window; no value is kept that long.
static_assert(line_window > fact_capacity);

void set_unknown(char* dest) {
  memcpy(dest, unknown_value, sizeof unknown_value);
}

// Stores [begin, end) into dest as a clean one-line value.
void store(char* dest, const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
    --end;
  size_t len = static_cast<size_t>(end - begin);
  if (len >= fact_capacity) len = fact_capacity - 1;
  if (len == 0) return set_unknown(dest);
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(begin[i]);
    dest[i] = (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  dest[len] = '\0';
}

// Tests give a root: a tree of their own that stands in for the system's
// files. Kept out of line so that its path buffer does not deepen the stack
// of the usual reads.
[[gnu::noinline]] int open_rooted(const char* root, const char* path) {
  char full[4096];
  int n = snprintf(full, sizeof full, "%s%s", root, path);
  if (n < 0 || static_cast<size_t>(n) >= sizeof full) return -ENAMETOOLONG;
  return open_regular(AT_FDCWD, full, O_RDONLY, links::follow);
}

// Opens root + path: a descriptor or a negated errno value. System files
// may be links: /etc/os-release is one on most systems.
int open_under(const char* root, const char* path) {
  return *root ? open_rooted(root, path) : open_regular(AT_FDCWD, path, O_RDONLY, links::follow);
}

// The first line of a file.
void first_line(const char* root, const char* path, char* dest) {
  const int fd = open_under(root, path);
  if (fd < 0) return set_unknown(dest);
  LineReader r;
  line_reader_start(&r, fd, search_limit);
  const char *begin, *end;
  if (next_line(&r, &begin, &end))
    store(dest, begin, end);
  else
    set_unknown(dest);
  close(fd);
}

// Finds the value of a line "prefix<blanks><separator><value>"; false when
// the line is not one.
bool value_of(const char* line, const char* line_end, const char* prefix, char separator,
              const char** value, const char** value_end) {
  const size_t prefix_len = strlen(prefix);
  if (static_cast<size_t>(line_end - line) <= prefix_len || memcmp(line, prefix, prefix_len) != 0)
    return false;
  const char* q = line + prefix_len;
  while (q < line_end && (*q == ' ' || *q == '\t')) ++q;
  if (q == line_end || *q != separator) return false;
  const char* v = q + 1;
  while (v < line_end && (*v == ' ' || *v == '\t')) ++v;
  const char* v_end = line_end;
  while (v_end > v && (v_end[-1] == ' ' || v_end[-1] == '\r')) --v_end;
  if (v_end - v >= 2 && (*v == '"' || *v == '\'') && v_end[-1] == *v) {
    ++v;
    --v_end;
  }
  *value = v;
  *value_end = v_end;
  return true;
}

// The value of the first line starting with prefix (a "key" followed by a
// separator), from a file of such lines; quotes around the value removed.
void keyed_value(const char* root, const char* path, const char* prefix, char separator,
                 char* dest) {
  const int fd = open_under(root, path);
  if (fd < 0) return set_unknown(dest);
  LineReader r;
  line_reader_start(&r, fd, search_limit);
  set_unknown(dest);
  const char *line, *line_end, *value, *value_end;
  while (next_line(&r, &line, &line_end)) {
    if (value_of(line, line_end, prefix, separator, &value, &value_end)) {
      store(dest, value, value_end);
      break;
    }
  }
  close(fd);
}

// Host name and kernel facts, from uname.
void read_uname(Facts* facts) {
  struct utsname u;
  if (uname(&u) != 0) {
    set_unknown(facts->host_name);
    set_unknown(facts->kernel_release);
    set_unknown(facts->kernel_version);
    set_unknown(facts->architecture);
    return;
  }
  store(facts->host_name, u.nodename, u.nodename + strnlen(u.nodename, sizeof u.nodename));
  store(facts->kernel_release, u.release, u.release + strnlen(u.release, sizeof u.release));
  store(facts->kernel_version, u.version, u.version + strnlen(u.version, sizeof u.version));
  store(facts->architecture, u.machine, u.machine + strnlen(u.machine, sizeof u.machine));
}

// The file facts of the process, kept by the first record that read them.
// No lock: a fork while another thread held one would leave the child
// waiting for ever. Records that come while the facts are being kept read
// the files themselves, as does a child forked in that moment.
enum : int { facts_unread, facts_keeping, facts_kept };
int file_facts_state = facts_unread;
Facts file_facts;

}  // namespace

void facts_read_files(const char* root, Facts* facts) {
  first_line(root, "/etc/machine-id", facts->machine_id);
  keyed_value(root, "/etc/os-release", "PRETTY_NAME", '=', facts->os_name);
  if (strcmp(facts->os_name, unknown_value) == 0)
    keyed_value(root, "/usr/lib/os-release", "PRETTY_NAME", '=', facts->os_name);
  first_line(root, "/sys/class/dmi/id/sys_vendor", facts->system_vendor);
  first_line(root, "/sys/class/dmi/id/product_name", facts->product_name);
  keyed_value(root, "/proc/cpuinfo", "model name", ':', facts->cpu_model);
}

void facts_current(Facts* facts) {
  if (__atomic_load_n(&file_facts_state, __ATOMIC_ACQUIRE) == facts_kept) {
    memcpy(facts, &file_facts, sizeof *facts);
  } else {
    facts_read_files("", facts);
    int unread = facts_unread;
    if (__atomic_compare_exchange_n(&file_facts_state, &unread, facts_keeping, false,
                                    __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
      memcpy(&file_facts, facts, sizeof *facts);
      __atomic_store_n(&file_facts_state, facts_kept, __ATOMIC_RELEASE);
    }
  }
  read_uname(facts);
}

}  // namespace vexa
