/*
 * Manages the heap strings held by Settings.
 */
#include "settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

int replace_copy(char** slot, const char* text) {
  free(*slot);
  *slot = strdup(text);
  return *slot ? 0 : -ENOMEM;
}

void release_settings(Settings& settings) {
  free(settings.classification);
  free(settings.payload);
  free(settings.event_id);
  free(settings.payload_file);
  // Nulling lets finish run twice, as recordgen_run does at its start, without a double free.
  settings.classification = nullptr;
  settings.payload = nullptr;
  settings.event_id = nullptr;
  settings.payload_file = nullptr;
}
