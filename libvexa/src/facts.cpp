#include "facts.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/utsname.h>

#include "sysio.h"

namespace vexa {
namespace {

// Enough for the head of /proc/cpuinfo and a whole os-release.
constexpr size_t read_capacity = 16 * 1024;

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
[[gnu::noinline]] ssize_t read_rooted(const char* root, const char* path, char* buf, size_t cap) {
  char full[4096];
  int n = snprintf(full, sizeof full, "%s%s", root, path);
  if (n < 0 || static_cast<size_t>(n) >= sizeof full) return -ENAMETOOLONG;
  return read_small_file(AT_FDCWD, full, buf, cap, true, links::follow);
}

// Reads root + path; false when it cannot be read. System files may be
// links: /etc/os-release is one on most systems.
bool read_under(const char* root, const char* path, char* buf, size_t cap, size_t* len) {
  ssize_t got = *root ? read_rooted(root, path, buf, cap)
                      : read_small_file(AT_FDCWD, path, buf, cap, true, links::follow);
  if (got < 0) return false;
  *len = static_cast<size_t>(got);
  return true;
}

// The first line of a file.
void first_line(const char* root, const char* path, char* buf, char* dest) {
  size_t len;
  if (!read_under(root, path, buf, read_capacity, &len)) return set_unknown(dest);
  const char* nl = static_cast<const char*>(memchr(buf, '\n', len));
  store(dest, buf, nl ? nl : buf + len);
}

// The value of the first line starting with prefix (a "key" followed by a
// separator), from a file of such lines; quotes around the value removed.
void keyed_value(const char* root, const char* path, const char* prefix, char separator, char* buf,
                 char* dest) {
  size_t len;
  if (!read_under(root, path, buf, read_capacity, &len)) return set_unknown(dest);
  size_t prefix_len = strlen(prefix);
  const char* p = buf;
  const char* end = buf + len;
  while (p < end) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* line_end = nl ? nl : end;
    if (static_cast<size_t>(line_end - p) > prefix_len && memcmp(p, prefix, prefix_len) == 0) {
      const char* q = p + prefix_len;
      while (q < line_end && (*q == ' ' || *q == '\t')) ++q;
      if (q < line_end && *q == separator) {
        const char* value = q + 1;
        while (value < line_end && (*value == ' ' || *value == '\t')) ++value;
        const char* value_end = line_end;
        while (value_end > value && (value_end[-1] == ' ' || value_end[-1] == '\r')) --value_end;
        if (value_end - value >= 2 && (*value == '"' || *value == '\'') &&
            value_end[-1] == *value) {
          ++value;
          --value_end;
        }
        return store(dest, value, value_end);
      }
    }
    p = nl ? nl + 1 : end;
  }
  set_unknown(dest);
}

pthread_once_t file_facts_once = PTHREAD_ONCE_INIT;
Facts file_facts;

void read_file_facts_once() {
  facts_read_files("", &file_facts);
}

}  // namespace

void facts_read_files(const char* root, Facts* facts) {
  // Each process reads the files once, and only the pages that a read
  // fills are touched: a static buffer costs less than a stack that deep.
  static char buf[read_capacity];
  static pthread_mutex_t buf_lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&buf_lock);
  first_line(root, "/etc/machine-id", buf, facts->machine_id);
  keyed_value(root, "/etc/os-release", "PRETTY_NAME", '=', buf, facts->os_name);
  if (strcmp(facts->os_name, unknown_value) == 0)
    keyed_value(root, "/usr/lib/os-release", "PRETTY_NAME", '=', buf, facts->os_name);
  first_line(root, "/sys/class/dmi/id/sys_vendor", buf, facts->system_vendor);
  first_line(root, "/sys/class/dmi/id/product_name", buf, facts->product_name);
  keyed_value(root, "/proc/cpuinfo", "model name", ':', buf, facts->cpu_model);
  pthread_mutex_unlock(&buf_lock);
}

void facts_read_uname(Facts* facts) {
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

void facts_current(Facts* facts) {
  pthread_once(&file_facts_once, read_file_facts_once);
  memcpy(facts, &file_facts, sizeof *facts);
  facts_read_uname(facts);
}

}  // namespace vexa
