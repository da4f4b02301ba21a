// Why a call failed, for users who ask: with LIBVEXA_DEBUG=1 in the
// environment each failure writes one line to standard error, "vexa: CALL:
// MESSAGE"; without it the library never writes anything.
#pragma once

namespace vexa {

void debug_note(const char* call, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vexa
