// orva-edid's command line, run in-process in the sandbox. Input: the
// arguments, separated by NUL bytes.
//
// Whatever the arguments: the run ends with status 0 or 1 and never
// crashes, hangs or leaks; a failure says something on standard error and
// writes nothing to standard output; a success prints the help text or
// writes exactly one checksummed 256-byte blob to its one destination.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cli_sandbox.h"
#include "edid_messages.h"
#include "fuzz_check.h"
#include "orva_edid_run.h"

namespace {

constexpr size_t max_words = 48;

bool is_blob(const std::string& bytes) {
  if (bytes.size() != 256) return false;
  static const unsigned char header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  if (memcmp(bytes.data(), header, 8) != 0) return false;
  for (size_t block = 0; block < 2; ++block) {
    unsigned sum = 0;
    for (size_t i = 0; i < 128; ++i) sum += static_cast<unsigned char>(bytes[block * 128 + i]);
    if (sum % 256 != 0) return false;
  }
  return true;
}

bool is_help(const std::string& text) {
  return text == help_text;
}

// The run ends through exit on every path; cli_call catches it.
int orva_edid_entry(int argc, char** argv) {
  orva_edid_run(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cli_sandbox_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"orva-edid"};
  for (auto& w : cli_words(data, size, max_words)) args.push_back(std::move(w));

  const CliRun run = cli_call(orva_edid_entry, args, "");
  FUZZ_CHECK(run.status == 0 || run.status == 1, "status %d", run.status);
  const bool to_file = run.written == cli_sandbox_dir() + "/out";
  const std::string file = to_file ? cli_read_file(run.written) : std::string();

  if (run.status == 1) {
    FUZZ_CHECK(!run.err.empty(), "failure without a message");
    FUZZ_CHECK(run.out.empty(), "failure wrote %zu bytes to standard output", run.out.size());
    FUZZ_CHECK(file.empty(), "failure left %zu bytes in the output file", file.size());
    return 0;
  }
  FUZZ_CHECK(run.err.empty(), "success with a message: %s", run.err.c_str());
  if (is_help(run.out)) {
    FUZZ_CHECK(file.empty(), "help also wrote the output file");
    return 0;
  }
  if (run.written.empty()) {
    FUZZ_CHECK(is_blob(run.out), "standard output holds %zu bytes, not a blob", run.out.size());
  } else {
    FUZZ_CHECK(run.out.empty(), "blob to a file, but %zu bytes on standard output", run.out.size());
    FUZZ_CHECK(!to_file || is_blob(file), "output file holds %zu bytes, not a blob", file.size());
    FUZZ_CHECK(run.written != "/dev/full", "a write to /dev/full reported success");
  }
  return 0;
}
