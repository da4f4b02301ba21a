// Runs vexa-record-gen against the libvexa stand-in and reads back the
// calls it made.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace recordgen {

struct Setup {
  std::string results;  // VEXA_DOUBLE_RESULTS, "" = every call returns 0
  std::string stdin_data;
  std::vector<std::string> env;  // extra NAME=VALUE entries
};

struct GenRun {
  suite::RunResult result;
  std::vector<std::string> calls;  // one entry per library call, in order
};

// The program path, as the tests' argv[0].
std::string program();

// Runs the program with the stand-in library found first.
GenRun run_with_double(const std::vector<std::string>& args, const Setup& setup = {});

// Lower-case hexadecimal of every byte, as the stand-in logs payloads.
std::string hex(const std::string& bytes);

// The calls of one complete build: create, the event id when given, payload.
// create_args is the part after "handle=null ", e.g.
// "severity=1 class=a/b/c version=1".
std::vector<std::string> build_calls(int record, const std::string& create_args,
                                     const std::string& payload, const std::string& event_id = "");

// A complete build followed by the free (as for an echo), or by a send
// that succeeds and the free (as for a post).
std::vector<std::string> echo_calls(int record, const std::string& create_args,
                                    const std::string& payload, const std::string& event_id = "");
std::vector<std::string> post_calls(int record, const std::string& create_args,
                                    const std::string& payload, const std::string& event_id = "");

// Joins call lists; convenient for writing the expected sequence.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

}  // namespace recordgen
