// vexa-record-gen's own main, renamed so that a fuzz target can call it, and
// a reset of its program-wide settings between calls (a new process would
// start from them fresh); compiled with cli_redirect.h forced in.
#define main recordgen_main
#include RECORDGEN_MAIN_SOURCE
#undef main

void recordgen_reset() {
  release_settings(settings);
  settings = Settings{};
  free(payload_buffer);
  payload_buffer = nullptr;
}
