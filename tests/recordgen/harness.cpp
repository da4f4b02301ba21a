#include "harness.h"

#include <sstream>

namespace recordgen {

std::string program() {
  return RECORDGEN_BIN;
}

GenRun run_with_double(const std::vector<std::string>& args, const Setup& setup) {
  // The temporary directory, and the log inside it, last until after the log has been read below.
  suite::TempDir dir;
  std::string log = dir.file("calls.log");
  suite::RunOptions opts;
  opts.stdin_data = setup.stdin_data;
  opts.env = {std::string("LD_LIBRARY_PATH=") + VEXA_DOUBLE_DIR, "VEXA_DOUBLE_LOG=" + log,
              "VEXA_DOUBLE_RESULTS=" + setup.results};
  // Setup's extra NAME=VALUE entries come after the three fixed ones.
  opts.env.insert(opts.env.end(), setup.env.begin(), setup.env.end());
  std::vector<std::string> argv{program()};
  argv.insert(argv.end(), args.begin(), args.end());

  GenRun run;
  run.result = suite::run(argv, opts);
  std::istringstream lines(suite::read_file(log));
  for (std::string line; std::getline(lines, line);) run.calls.push_back(line);
  return run;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // The high nibble comes first: byte 0x4a gives "4a", and "body" gives "626f6479".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::vector<std::string> build_calls(int record, const std::string& create_args,
                                     const std::string& payload, const std::string& event_id) {
  std::string n = "#" + std::to_string(record);
  // Every expected create line has handle=null and result 0, with create_args in between.
  std::vector<std::string> calls{"create " + n + " handle=null " + create_args + " = 0"};
  // An empty event_id stands for a run without -e, so no event call is expected.
  if (!event_id.empty()) calls.push_back("event " + n + " " + event_id + " = 0");
  calls.push_back("payload " + n + " " + hex(payload) + " = 0");
  return calls;
}

std::vector<std::string> echo_calls(int record, const std::string& create_args,
                                    const std::string& payload, const std::string& event_id) {
  auto calls = build_calls(record, create_args, payload, event_id);
  calls.push_back("free #" + std::to_string(record));
  return calls;
}

std::vector<std::string> post_calls(int record, const std::string& create_args,
                                    const std::string& payload, const std::string& event_id) {
  auto calls = build_calls(record, create_args, payload, event_id);
  calls.push_back("send #" + std::to_string(record) + " = 0");
  calls.push_back("free #" + std::to_string(record));
  return calls;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace recordgen
