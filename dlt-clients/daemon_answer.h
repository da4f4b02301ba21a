// dlt-daemon answers every context registration with the context's log
// level, and it reads a client's messages in the order they were written:
// its answer to a registration proves that it has read everything the
// client wrote before it. The answer is also the level the daemon gave the
// context, which libdlt puts in force once it has read it.
//
// libdlt's receiving thread reads the answer only on its next tick, up to
// half a second later, and not at all when injection messages are disabled.
// The answer is in the program's own FIFO as soon as the daemon has written
// it, so the wait looks there itself, without taking anything out of it;
// libdlt's callback for the context covers an answer that libdlt has read
// already, and a FIFO that cannot be watched.
#pragma once

#include <dlt/dlt.h>

namespace daemon_answer {

constexpr int no_answer = -1;

// dlt_register_context_llccb with the callback that notes the answer, so
// that no answer can slip in before the callback is in place. At most two
// contexts per run.
DltReturnValue register_context(DltContext* context, const char* id, const char* description);

// Waits until the daemon has answered `context`'s registration, at most
// `limit_ms`, sending on meanwhile what libdlt holds back (the registration
// itself may be there). The log level the daemon gave, or no_answer.
int wait(const DltContext& context, int limit_ms);

// The level that decides what `context` logs once the daemon has answered
// with `answered`: that one, unless libdlt ignores the daemon's levels
// (DLT_DISABLE_INJECTION_MSG_AT_USER set, to anything) and keeps its own.
int level_in_force(const DltContext& context, int answered);

}  // namespace daemon_answer
