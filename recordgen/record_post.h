// Building, echoing and posting records through libvexa.
#pragma once

#include <cstdint>

#include "settings.h"
#include "vexa.h"

// Creates a record into *record and gives it the event id (when set) and
// the payload. Returns the first negative library result, else the result
// of vx_set_payload.
int32_t build_record(vx_record** record, const Settings& settings, const char* payload);

// Builds a record and prints it on standard output when the build succeeds.
// A failed build prints nothing and is not reported.
void echo_record(const Settings& settings, const char* payload);

// Builds and sends a record; returns the exit status of the run.
int post_record(const Settings& settings, const char* payload);
