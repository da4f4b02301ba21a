// Shared helpers of the libvexa tests: a private spool and opt-in file per
// test, and ways to look at what the library left in the spool.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "header_keys.h"
#include "process.h"
#include "record_file.h"
#include "vexa.h"

namespace vexa_test {

using vexa::header_keys;

struct RecordDeleter {
  void operator()(vx_record* r) const { vx_free_record(r); }
};
using RecordPtr = std::unique_ptr<vx_record, RecordDeleter>;

// A temporary directory with a configuration naming spool/ and opt-in in it.
struct Sandbox {
  suite::TempDir dir;
  std::string spool() const { return dir.file("spool"); }
  std::string opt_in() const { return dir.file("opt-in"); }
  std::string config() const { return dir.file("vexa.conf"); }

  Sandbox();
  void opt_in_now() const;
  // Hands the configuration to the library; the test fails unless accepted.
  void use() const;
};

// Builds a record; the test fails when any step is refused.
RecordPtr build(int severity, const std::string& classification, const std::string& body,
                const char* event_id = nullptr, int version = 1);

// The 16 fields joined, as a record file holds them.
std::string joined(const vx_record* record);

// Only the names a record can have (no leading '.').
std::vector<std::string> visible(const std::string& dir);

// Runs fn in a forked child and returns its exit status (or 128 + signal).
int in_child(const std::function<int()>& fn);

}  // namespace vexa_test
