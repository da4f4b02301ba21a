// Facts about the machine that every record carries in its header.
#pragma once

#include <stddef.h>

#include "header_keys.h"

namespace vexa {

constexpr size_t fact_capacity = 256;

// Each value is one line of printable text (control characters replaced by
// '?', blanks trimmed, at most fact_capacity - 1 bytes), or unknown_value.
struct Facts {
  char machine_id[fact_capacity];
  char host_name[fact_capacity];
  char kernel_release[fact_capacity];
  char kernel_version[fact_capacity];
  char architecture[fact_capacity];
  char os_name[fact_capacity];
  char system_vendor[fact_capacity];
  char product_name[fact_capacity];
  char cpu_model[fact_capacity];
};

// Reads the facts kept in files: machine id, operating system, hardware.
// root is prepended to every file path ("" for the running system).
void facts_read_files(const char* root, Facts* facts);

// All facts of the running system. The file facts are read once per process
// (they do not change while it runs); the uname facts on every call.
// Never waits for another thread.
void facts_current(Facts* facts);

}  // namespace vexa
