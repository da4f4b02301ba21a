// The six libvexa functions for the in-process command-line target: records
// are built by the library's own record code, but nothing reads a
// configuration file or delivers anything. The results that the target
// wants to explore are chosen per run.
#pragma once

#include <string>

struct FakeVexa {
  // Chosen before a run.
  bool refuse_config = false;
  int send_result = 0;
  bool positive_payload_result = false;
  // Seen during the run.
  int config_calls = 0;
  int records_built = 0;
  int live_records = 0;
  int send_calls = 0;
  std::string sent_body;
};

extern FakeVexa fake_vexa;

// Clears what was seen and sets the choices for the next run.
void fake_vexa_reset(bool refuse_config, int send_result, bool positive_payload_result);
