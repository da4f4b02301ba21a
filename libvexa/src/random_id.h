// Random event ids from the kernel's random source.
#pragma once

#include <stddef.h>

namespace vexa {

constexpr size_t event_id_length = 32;

// Writes 32 random lower-case hexadecimal characters and a NUL into out.
// 0, or a negated errno value when the kernel gives no random bytes.
int random_event_id(char out[event_id_length + 1]);

}  // namespace vexa
