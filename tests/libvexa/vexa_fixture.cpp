/*
 * Helpers for libvexa tests. Sandbox writes a configuration that points the library at a spool and
 * an opt-in file inside its temporary directory, and use() hands that configuration to the
 * library. build returns a record owned by RecordPtr, and joined and visible inspect what was
 * produced. in_child runs code in a forked process.
 */
#include "vexa_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace vexa_test {

Sandbox::Sandbox() {
  // The opt-in file itself is not created here; opt_in_now creates it later.
  suite::write_file(config(), "spool_dir = " + spool() + "\nopt_in_file = " + opt_in() + "\n");
}

void Sandbox::opt_in_now() const {
  suite::write_file(opt_in(), "");
}

void Sandbox::use() const {
  ASSERT_EQ(vx_set_config_file(config().c_str()), 0);
}

RecordPtr build(int severity, const std::string& classification, const std::string& body,
                const char* event_id, int version) {
  vx_record* raw = nullptr;
  int r = vx_create_record(&raw, severity, classification.c_str(), version);
  // Wrapping raw before the checks frees the record even when a later step fails.
  RecordPtr record(raw);
  EXPECT_EQ(r, 0);
  if (r == 0 && event_id) {
    EXPECT_EQ(vx_set_event_id(raw, event_id), 0);
  }
  if (r == 0) {
    EXPECT_EQ(vx_set_payload(raw, body.c_str()), 0);
  }
  return record;
}

std::string joined(const vx_record* record) {
  std::string text;
  for (int i = 0; i < VX_FIELD_COUNT; ++i) text += record->fields[i];
  return text;
}

std::vector<std::string> visible(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& n : suite::entries_of(dir))
    if (n[0] != '.') names.push_back(n);
  return names;
}

int in_child(const std::function<int()>& fn) {
  // Flushing before fork keeps buffered output from being written twice, once by the parent and
  // once by the child.
  fflush(nullptr);
  pid_t pid = fork();
  // _exit skips the child's atexit handlers and stdio flushing.
  if (pid == 0) _exit(fn());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by SIGSEGV (11) yields 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vexa_test
