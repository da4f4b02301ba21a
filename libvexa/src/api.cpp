// The six exported functions of libvexa. Nothing else leaves the library:
// everything is compiled hidden and vexa.map lists exactly these names.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "config.h"
#include "debug.h"
#include "opt_in.h"
#include "spool.h"
#include "vexa.h"
#include "vx_record.h"

#define VX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char call_config[] = "set_config_file";
constexpr char call_send[] = "send";

// The settings in force: null until vx_set_config_file accepts a file or a
// send reads the default file. Files are read without the lock, which
// guards only the pointer and the copies made of the block it points at: a
// fork in another thread must not leave the child a lock that is held, so
// the lock is also taken around fork (fork_handlers below).
pthread_mutex_t settings_lock = PTHREAD_MUTEX_INITIALIZER;
vexa::Config* settings;

void lock_settings() {
  pthread_mutex_lock(&settings_lock);
}
void unlock_settings() {
  pthread_mutex_unlock(&settings_lock);
}

[[gnu::constructor]] void fork_handlers() {
  pthread_atfork(lock_settings, unlock_settings, unlock_settings);
}

// At exit or unload, so that a leak checker finds nothing left over.
[[gnu::destructor]] void release_settings() {
  lock_settings();
  free(settings);
  settings = nullptr;
  unlock_settings();
}

// Reads the file; a refusal is noted under call.
int read_file(const char* call, const char* path, bool missing_is_fine, vexa::Config** file) {
  vexa::ConfigProblem problem;
  int r = vexa::config_read(path, file, &problem);
  if (r == -ENOENT && missing_is_fine) return 0;
  if (r != 0) {
    char why[256];
    vexa::config_error_text(r, problem, why, sizeof why);
    vexa::debug_note(call, "configuration file %s: %s", path, why);
  }
  return r;
}

// Puts the values of file (null: none) over the settings in force; with
// only_first, only when none are in force yet. 0, or -ENOMEM with nothing
// changed.
int publish(const vexa::Config* file, bool only_first) {
  int r = 0;
  vexa::Config* old = nullptr;
  lock_settings();
  if (!settings || !only_first) {
    vexa::Config* merged = vexa::config_merge(settings, file);
    if (merged) {
      old = settings;
      settings = merged;
    } else {
      r = -ENOMEM;
    }
  }
  unlock_settings();
  free(old);
  return r;
}

// A copy of the settings in force, or null: *none tells whether there are
// none yet or memory ran out.
vexa::Config* copy_settings(bool* none) {
  lock_settings();
  *none = !settings;
  vexa::Config* copy = settings ? vexa::config_copy(*settings) : nullptr;
  unlock_settings();
  return copy;
}

// Gives a copy of the settings in force, to be freed, in *copy; the first
// send reads the default file. 0, or a negated errno value when the
// default file cannot be used or memory runs out.
int current_settings(vexa::Config** copy) {
  bool none;
  *copy = copy_settings(&none);
  if (none) {
    vexa::Config* file = nullptr;
    int r = read_file(call_send, vexa::default_config_file, true, &file);
    if (r == 0) r = publish(file, true);
    free(file);
    if (r != 0) return r;
    *copy = copy_settings(&none);
  }
  return *copy ? 0 : -ENOMEM;
}

int check_opt_in(const char* path) {
  vexa::Refusal why;
  int r = vexa::opt_in_state(path, &why);
  if (r == -ECONNREFUSED)
    vexa::debug_note(call_send, "not opted in: opt-in file %s: %s", path, why.text);
  else if (r < 0)
    vexa::debug_note(call_send, "cannot check opt-in file %s: %s", path, strerror(-r));
  return r;
}

// Opens the spool, creating it when it is missing.
int open_spool(const char* path) {
  vexa::Refusal why;
  int fd = vexa::spool_open(path, &why);
  if (fd == -ENOENT) fd = vexa::spool_create(path, false, &why);
  if (fd == -EPERM && why.text[0])
    vexa::debug_note(call_send, "refusing spool directory %s: %s", path, why.text);
  else if (fd < 0)
    vexa::debug_note(call_send, "cannot create record in %s: %s", path, strerror(-fd));
  return fd;
}

}  // namespace

VX_EXPORT int vx_set_config_file(const char* path) {
  if (!path) {
    vexa::debug_note(call_config, "no path given");
    return -EINVAL;
  }
  vexa::Config* file = nullptr;
  int r = read_file(call_config, path, false, &file);
  if (r == 0) r = publish(file, false);
  free(file);
  return r;
}

VX_EXPORT int vx_create_record(vx_record** record, int severity, const char* classification,
                               int record_version) {
  if (!record) return -EINVAL;
  vexa::Record* created = nullptr;
  int r = vexa::record_create(&created, severity, classification, record_version);
  *record = created ? &created->pub : nullptr;
  return r;
}

VX_EXPORT int vx_set_event_id(vx_record* record, const char* event_id) {
  return vexa::record_set_event_id(vexa::record_of(record), event_id);
}

VX_EXPORT int vx_set_payload(vx_record* record, const char* payload) {
  return vexa::record_set_payload(vexa::record_of(record), payload);
}

VX_EXPORT int vx_send_record(vx_record* record) {
  if (!record) return -EINVAL;
  vexa::Record* rec = vexa::record_of(record);
  for (char* field : rec->slots) {
    if (!field) {
      vexa::debug_note(call_send, "the record was not completely built");
      return -EINVAL;
    }
  }
  vexa::Config* config = nullptr;
  int r = current_settings(&config);
  const char* spool_dir = config ? vexa::config_spool_dir(*config) : nullptr;
  if (r == 0) r = check_opt_in(vexa::config_opt_in_file(*config));
  int dirfd = r == 0 ? open_spool(spool_dir) : -1;
  if (r == 0 && dirfd < 0) r = dirfd;
  if (r == 0) {
    struct iovec iov[VX_FIELD_COUNT];
    for (int i = 0; i < VX_FIELD_COUNT; ++i) {
      iov[i].iov_base = rec->slots[i];
      iov[i].iov_len = strlen(rec->slots[i]);
    }
    r = vexa::spool_write(dirfd, iov, VX_FIELD_COUNT, nullptr, 0);
    if (r < 0)
      vexa::debug_note(call_send, "cannot create record in %s: %s", spool_dir, strerror(-r));
  }
  if (dirfd >= 0) close(dirfd);
  free(config);
  return r;
}

VX_EXPORT void vx_free_record(vx_record* record) {
  vexa::record_free(vexa::record_of(record));
}
