// The settings of one run, filled by the option loop.
#pragma once

#include <cstdint>

struct Settings {
  unsigned long severity = 1;  // judged on the whole converted number
  char* classification = nullptr;
  char* payload = nullptr;
  char* payload_file = nullptr;
  int32_t record_version = 1;  // low 32 bits of the converted number
  char* event_id = nullptr;
  bool echo = false;
  bool no_post = false;
};

// Replaces *slot with a heap copy of text, releasing the earlier copy.
// Returns 0, or -ENOMEM with *slot left empty.
int replace_copy(char** slot, const char* text);

// Releases every owned string; absent ones are skipped.
void release_settings(Settings& settings);
