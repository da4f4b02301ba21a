// The six exported functions of libvexa.
#include <cerrno>

#include "vexa.h"

// Default visibility keeps these symbols exported even when the library is built with hidden
// visibility.
#define VX_EXPORT __attribute__((visibility("default")))

extern "C" {
// Every entry point ignores its arguments and returns -ENOSYS; vx_free_record does nothing.
VX_EXPORT int vx_set_config_file(const char *) { return -ENOSYS; }
VX_EXPORT int vx_create_record(vx_record **, int, const char *, int) { return -ENOSYS; }
VX_EXPORT int vx_set_event_id(vx_record *, const char *) { return -ENOSYS; }
VX_EXPORT int vx_set_payload(vx_record *, const char *) { return -ENOSYS; }
VX_EXPORT int vx_send_record(vx_record *) { return -ENOSYS; }
VX_EXPORT void vx_free_record(vx_record *) {}
}
