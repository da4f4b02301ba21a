/* The plain C probes' look at a spool: how many entries it holds. */
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Counts the entries of dir, hidden ones too, and removes them. */
static inline int remove_entries(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return 0;
  int n = 0;
  char path[8300];
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    unlink(path);
    ++n;
  }
  closedir(d);
  return n;
}
