/* Preloaded into a DLT client: after each context registration the client
 * pauses for REGISTRATION_PAUSE_MS milliseconds, long enough for libdlt's
 * receiving thread (it looks every 500 ms) to read the daemon's answer
 * before the program goes on. A program that arranges for the answer only
 * after the registration has returned then never hears of it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <dlt/dlt.h>
#include <stdlib.h>
#include <time.h>

static void pause_after_registration(void) {
  const char* ms = getenv("REGISTRATION_PAUSE_MS");
  if (ms == NULL) return;
  const long n = atol(ms);
  const struct timespec pause = {n / 1000, (n % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

typedef void (*level_changed)(char[DLT_ID_SIZE], uint8_t, uint8_t);

DltReturnValue dlt_register_context(DltContext* handle, const char* id, const char* description) {
  DltReturnValue (*next)(DltContext*, const char*, const char*) =
      (DltReturnValue(*)(DltContext*, const char*, const char*))dlsym(RTLD_NEXT, __func__);
  const DltReturnValue result = next(handle, id, description);
  pause_after_registration();
  return result;
}

DltReturnValue dlt_register_context_llccb(DltContext* handle, const char* id,
                                          const char* description, level_changed callback) {
  DltReturnValue (*next)(DltContext*, const char*, const char*, level_changed) = (DltReturnValue(*)(
      DltContext*, const char*, const char*, level_changed))dlsym(RTLD_NEXT, __func__);
  const DltReturnValue result = next(handle, id, description, callback);
  pause_after_registration();
  return result;
}
