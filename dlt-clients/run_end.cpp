/*
 * Carries out the end of a run with file-scope state. prepare() fills the two path buffers while
 * they are empty and keeps them, so abandon() and describe() need no allocation later. confirm()
 * drains libdlt's buffer, then registers the acknowledging context and waits for the daemon's
 * answer. It records that registration in ack_registered for finish() to undo, and finish()
 * unregisters everything and leaves through abandon() unless the daemon answered.
 */
#include "run_end.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "daemon_answer.h"
#include "held_messages.h"
#include "libdlt_fifos.h"

namespace run_end {
namespace {

constexpr char ack_id[] = "ACK";
constexpr char ack_id_beside_ack[] = "ACK2";
constexpr char ack_description[] = "end of run: answered once everything before it was read";

DltContext ack;
bool ack_registered = false;

char client_fifo[4096];
char daemon_fifo[4096];

// What a failure to open the daemon's FIFO usually means, after the
// system's own words.
const char* hint(int error) {
  switch (error) {
    case ENOENT:
      return " (is dlt-daemon running, with the same DLT_PIPE_DIR?)";
    case ENXIO:
      return " (no dlt-daemon reads it)";
    default:
      return "";
  }
}

}  // namespace

void prepare() {
  // A path that did not fit is set back to empty, so a later call retries and abandon() unlinks
  // nothing.
  if (client_fifo[0] == '\0' && !libdlt_fifos::client_fifo(client_fifo, sizeof client_fifo))
    client_fifo[0] = '\0';
  if (daemon_fifo[0] == '\0' && !libdlt_fifos::daemon_fifo(daemon_fifo, sizeof daemon_fifo))
    daemon_fifo[0] = '\0';
}

Delivery confirm(const DltContext& own) {
  prepare();
  if (held::wait_until_sent(patience_ms) == held::stuck) return not_taken;
  // memcmp covers ACK's terminator too, so only an own id of exactly ACK moves the acknowledgement
  // to ACK2.
  const char* id = memcmp(own.contextID, ack_id, sizeof ack_id) == 0 ? ack_id_beside_ack : ack_id;
  ack_registered = daemon_answer::register_context(&ack, id, ack_description) >= 0;
  if (!ack_registered) return not_answered;
  return daemon_answer::wait(ack, patience_ms) == daemon_answer::no_answer ? not_answered
                                                                           : delivered;
}

void describe(Delivery failure, char* out, size_t size) {
  prepare();
  // The same open as libdlt's, for its error.
  const int fd = open(daemon_fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    snprintf(out, size, "cannot open %s: %s%s", daemon_fifo, strerrordesc_np(error), hint(error));
    return;
  }
  // Once the FIFO opens there is no system error to report, so the text names the Delivery case
  // and the patience in seconds, e.g. 10 s.
  close(fd);
  snprintf(out, size, "the dlt-daemon reading %s %s for %d s", daemon_fifo,
           failure == not_taken ? "took nothing" : "did not answer", patience_ms / 1000);
}

int finish(DltContext* own, bool answered, int status) {
  if (ack_registered) dlt_unregister_context(&ack);
  if (own != nullptr) dlt_unregister_context(own);
  dlt_unregister_app();
  if (!answered) abandon(status);
  return status;
}

void abandon(int status) {
  prepare();
  if (ftrylockfile(stdout) == 0) {
    fflush_unlocked(stdout);
    funlockfile(stdout);
  }
  if (client_fifo[0] != '\0') unlink(client_fifo);
  _exit(status);
}

}  // namespace run_end
