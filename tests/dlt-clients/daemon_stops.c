/* Preloaded into a DLT client to make the daemon fall behind at the worst
 * moment: once the daemon has opened the client's own FIFO (it has handled
 * the application's registration), the daemon is stopped with SIGSTOP just
 * before the context is registered. The test resumes it later. The daemon's
 * pid comes from DAEMON_STOPS_PID; the client's FIFO lies in
 * $DLT_PIPE_DIR/dltpipes. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <dlt/dlt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int daemon_holds(const char* daemon, const char* fifo) {
  char dir[64];
  snprintf(dir, sizeof dir, "/proc/%s/fd", daemon);
  DIR* d = opendir(dir);
  if (d == NULL) return 0;
  int found = 0;
  for (struct dirent* e; !found && (e = readdir(d)) != NULL;) {
    char link[320], target[PATH_MAX];
    snprintf(link, sizeof link, "%s/%s", dir, e->d_name);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    found = strcmp(target, fifo) == 0;
  }
  closedir(d);
  return found;
}

static void stop_daemon(void) {
  static int done;
  const char* daemon = getenv("DAEMON_STOPS_PID");
  const char* pipes = getenv("DLT_PIPE_DIR");
  if (done || daemon == NULL || pipes == NULL) return;
  done = 1;
  char fifo[PATH_MAX];
  snprintf(fifo, sizeof fifo, "%s/dltpipes/dlt%d", pipes, (int)getpid());
  const struct timespec step = {0, 1000 * 1000};
  for (int i = 0; i < 10000 && !daemon_holds(daemon, fifo); ++i) nanosleep(&step, NULL);
  kill(atoi(daemon), SIGSTOP);
}

typedef void (*level_changed)(char[DLT_ID_SIZE], uint8_t, uint8_t);

DltReturnValue dlt_register_context(DltContext* handle, const char* id, const char* description) {
  stop_daemon();
  DltReturnValue (*next)(DltContext*, const char*, const char*) =
      (DltReturnValue(*)(DltContext*, const char*, const char*))dlsym(RTLD_NEXT, __func__);
  return next(handle, id, description);
}

DltReturnValue dlt_register_context_llccb(DltContext* handle, const char* id,
                                          const char* description, level_changed callback) {
  stop_daemon();
  DltReturnValue (*next)(DltContext*, const char*, const char*, level_changed) = (DltReturnValue(*)(
      DltContext*, const char*, const char*, level_changed))dlsym(RTLD_NEXT, __func__);
  return next(handle, id, description, callback);
}
