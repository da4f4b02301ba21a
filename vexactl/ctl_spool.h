// What vexactl reads from the spool directory: the record names and a few
// header values of each record.
#pragma once

#include <stddef.h>

#include "config.h"

namespace vexa {

struct NameList {
  char** names;
  size_t count;
};

// Opens the spool directory without creating it; -ENOENT when missing.
int ctl_open_spool(const char* path);

// The sorted names of the complete records (regular files with a record
// name); none when the spool directory does not exist. 0 or a negated errno.
int ctl_spool_names(const Config* config, NameList* list);

void ctl_free_names(NameList* list);

// Copies the value of header `key` from the head of a record into out, or
// "unknown" when the head has no such line.
void ctl_header_value(const char* head, const char* key, char* out, size_t size);

}  // namespace vexa
