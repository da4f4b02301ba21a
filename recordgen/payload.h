// Gathering of the record body into the fixed payload buffer.
#pragma once

#include "settings.h"

// Fills buffer (payload_buffer_size bytes, zero-filled by the caller) from
// the first source given: the payload file, the payload argument, or
// standard input. Returns 0, or a negative errno value after writing the
// message that belongs to the failure (if any).
int gather_payload(const Settings& settings, char* buffer);
