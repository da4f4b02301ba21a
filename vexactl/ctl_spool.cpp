#include "ctl_spool.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "spool.h"
#include "vexa.h"

namespace vexa {
namespace {

int compare_names(const void* a, const void* b) {
  return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// The sorted names of the complete records (regular files with a record
// name) in the spool directory. Takes over dirfd.
int read_names(int dirfd, NameList* list) {
  list->names = nullptr;
  list->count = 0;
  DIR* dir = fdopendir(dirfd);
  if (!dir) {
    int e = errno;
    close(dirfd);
    return -e;
  }
  size_t capacity = 0;
  int result = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      if (errno) result = -errno;
      break;
    }
    if (!spool_is_record_name(entry->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (list->count == capacity) {
      size_t grown = capacity ? capacity * 2 : 64;
      char** names = static_cast<char**>(realloc(list->names, grown * sizeof *names));
      if (!names) {
        result = -ENOMEM;
        break;
      }
      list->names = names;
      capacity = grown;
    }
    char* copy = strdup(entry->d_name);
    if (!copy) {
      result = -ENOMEM;
      break;
    }
    list->names[list->count++] = copy;
  }
  closedir(dir);
  if (result < 0) {
    ctl_free_names(list);
    return result;
  }
  if (list->count > 1) qsort(list->names, list->count, sizeof *list->names, compare_names);
  return 0;
}

}  // namespace

void ctl_free_names(NameList* list) {
  for (size_t i = 0; i < list->count; ++i) free(list->names[i]);
  free(list->names);
  list->names = nullptr;
  list->count = 0;
}

int ctl_open_spool(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

int ctl_spool_names(const Config* config, NameList* list) {
  int dirfd = ctl_open_spool(config->spool_dir);
  if (dirfd == -ENOENT) {
    list->names = nullptr;
    list->count = 0;
    return 0;
  }
  if (dirfd < 0) return dirfd;
  return read_names(dirfd, list);
}

void ctl_header_value(const char* head, const char* key, char* out, size_t size) {
  size_t key_len = strlen(key);
  const char* p = head;
  for (int line = 0; line < VX_HEADER_COUNT && *p; ++line) {
    const char* nl = strchr(p, '\n');
    if (!nl) break;
    if (strncmp(p, key, key_len) == 0 && p[key_len] == ':' && p[key_len + 1] == ' ') {
      const char* value = p + key_len + 2;
      snprintf(out, size, "%.*s", static_cast<int>(nl - value), value);
      return;
    }
    p = nl + 1;
  }
  snprintf(out, size, "%s", "unknown");
}

}  // namespace vexa
