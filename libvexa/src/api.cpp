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

// Settings of the process. Until a file is accepted by vx_set_config_file,
// the first send reads the default file (built-in settings when it is absent).
// The flags and the lock stand before the paths' storage, of which only the
// head is used, so that a sender touches one page of it.
struct ProcessSettings {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  bool ready = false;   // built-in settings filled in
  bool chosen = false;  // a file was accepted, or the default file was read
  vexa::Config config;
};
ProcessSettings settings;

void ready_locked() {
  if (!settings.ready) {
    vexa::config_defaults(&settings.config);
    settings.ready = true;
  }
}

// Applies the file; a refusal is noted under call.
int apply_locked(const char* call, const char* path, bool missing_is_fine) {
  vexa::ConfigProblem problem;
  int r = vexa::config_apply_file(&settings.config, path, &problem);
  if (r == -ENOENT && missing_is_fine) r = 0;
  if (r == 0) {
    settings.chosen = true;
  } else {
    char why[256];
    vexa::config_error_text(r, problem, why, sizeof why);
    vexa::debug_note(call, "configuration file %s: %s", path, why);
  }
  return r;
}

// The paths a send uses, copied out of the settings (in one allocation) so
// that the files are touched without the lock held.
struct SendPaths {
  char* block = nullptr;
  const char* spool_dir = nullptr;
  const char* opt_in_file = nullptr;
};

// Copies the paths in force into *out; a negated errno value when the
// default file exists but cannot be used.
int current_paths(SendPaths* out) {
  pthread_mutex_lock(&settings.lock);
  ready_locked();
  int r = settings.chosen ? 0 : apply_locked(call_send, vexa::default_config_file, true);
  if (r == 0) {
    const char* spool_dir = vexa::config_spool_dir(settings.config);
    const char* opt_in_file = vexa::config_opt_in_file(settings.config);
    const size_t spool_size = strlen(spool_dir) + 1;
    const size_t opt_in_size = strlen(opt_in_file) + 1;
    out->block = static_cast<char*>(malloc(spool_size + opt_in_size));
    if (out->block) {
      memcpy(out->block, spool_dir, spool_size);
      memcpy(out->block + spool_size, opt_in_file, opt_in_size);
      out->spool_dir = out->block;
      out->opt_in_file = out->block + spool_size;
    } else {
      r = -ENOMEM;
    }
  }
  pthread_mutex_unlock(&settings.lock);
  return r;
}

int check_opt_in(const char* path) {
  const char* detail = nullptr;
  int r = vexa::opt_in_state(path, &detail);
  if (r == -ECONNREFUSED)
    vexa::debug_note(call_send, "not opted in: opt-in file %s: %s", path, detail);
  else if (r < 0)
    vexa::debug_note(call_send, "cannot check opt-in file %s: %s", path, strerror(-r));
  return r;
}

// Opens the spool, creating it when it is missing.
int open_spool(const char* path) {
  const char* reason = nullptr;
  int fd = vexa::spool_open(path, &reason);
  if (fd == -ENOENT) fd = vexa::spool_create(path, false, &reason);
  if (fd == -EPERM && reason)
    vexa::debug_note(call_send, "refusing spool directory %s: %s", path, reason);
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
  pthread_mutex_lock(&settings.lock);
  ready_locked();
  int r = apply_locked(call_config, path, false);
  pthread_mutex_unlock(&settings.lock);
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
  SendPaths paths;
  int r = current_paths(&paths);
  if (r == 0) r = check_opt_in(paths.opt_in_file);
  int dirfd = r == 0 ? open_spool(paths.spool_dir) : -1;
  if (r == 0 && dirfd < 0) r = dirfd;
  if (r == 0) {
    struct iovec iov[VX_FIELD_COUNT];
    for (int i = 0; i < VX_FIELD_COUNT; ++i) {
      iov[i].iov_base = rec->slots[i];
      iov[i].iov_len = strlen(rec->slots[i]);
    }
    r = vexa::spool_write(dirfd, iov, VX_FIELD_COUNT, nullptr, 0);
    if (r < 0)
      vexa::debug_note(call_send, "cannot create record in %s: %s", paths.spool_dir, strerror(-r));
  }
  if (dirfd >= 0) close(dirfd);
  free(paths.block);
  return r;
}

VX_EXPORT void vx_free_record(vx_record* record) {
  vexa::record_free(vexa::record_of(record));
}
