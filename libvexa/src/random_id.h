// Random event ids from the kernel's random source.
#pragma once

#include <stddef.h>

#include "record_rules.h"

namespace vexa {

using vexa_rules::event_id_length;

// Writes an event id of random characters of the event id alphabet (32
// lower-case hexadecimal digits) and a NUL into out.
// 0, or a negated errno value when the kernel gives no random bytes.
int random_event_id(char out[event_id_length + 1]);

}  // namespace vexa
