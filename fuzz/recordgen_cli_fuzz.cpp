// vexa-record-gen's command line, run in-process in the sandbox against a
// stand-in libvexa that builds real records but sends nothing.
// Input: one byte of choices, then the arguments separated by NUL bytes.
//   bits 0-1  result of the send: 0, -111 (not opted in), -5, 0
//   bit 2     vx_set_payload answers 1 instead of 0
//   bit 3     every configuration file is refused
//   bit 4     the last word is standard input instead of an argument
//
// Whatever the arguments: status 0 or 1, no crash, hang or leak; at most two
// records, never two at once, each freed; a send is built from a well-formed
// record and decides the status; a refused configuration ends the run at once.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cli_sandbox.h"
#include "fake_vexa.h"
#include "fuzz_check.h"
#include "recordgen_messages.h"
#include "recordgen_run.h"

namespace {

constexpr size_t max_words = 48;
constexpr int send_results[] = {0, -ECONNREFUSED, -EIO, 0};

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, strlen(prefix), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cli_sandbox_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choices = data[0];
  std::vector<std::string> words = cli_words(data + 1, size - 1, max_words);
  std::string input;
  if ((choices & 0x10) && !words.empty()) {
    input = words.back();
    words.pop_back();
  }
  std::vector<std::string> args = {"vexa-record-gen"};
  for (auto& w : words) args.push_back(std::move(w));

  const int send_result = send_results[choices & 3];
  fake_vexa_reset(choices & 8, send_result, choices & 4);
  const CliRun run = cli_call(recordgen_run, args, input);

  FUZZ_CHECK(run.status == 0 || run.status == 1, "status %d", run.status);
  FUZZ_CHECK(fake_vexa.live_records == 0, "%d records never freed", fake_vexa.live_records);
  FUZZ_CHECK(fake_vexa.records_built <= 2, "%d records built", fake_vexa.records_built);
  FUZZ_CHECK(fake_vexa.send_calls <= 1, "%d sends", fake_vexa.send_calls);

  if (fake_vexa.refuse_config && fake_vexa.config_calls > 0) {
    FUZZ_CHECK(run.status == 1 && run.err == config_refused_msg && fake_vexa.config_calls == 1 &&
                   fake_vexa.records_built == 0,
               "a refused configuration file must end the run at once");
  }
  if (fake_vexa.send_calls == 1) {
    FUZZ_CHECK(run.status == (send_result == 0 ? 0 : 1), "send gave %d, status %d", send_result,
               run.status);
    FUZZ_CHECK(fake_vexa.sent_body.size() <= 8191, "body of %zu bytes", fake_vexa.sent_body.size());
    const bool told = run.err.find(opt_in_msg) != std::string::npos;
    FUZZ_CHECK(told == (send_result == -ECONNREFUSED), "opt-in message %s for send result %d",
               told ? "given" : "missing", send_result);
  }
  if (run.status == 0) {
    FUZZ_CHECK(run.err.empty(), "success with a message: %s", run.err.c_str());
    FUZZ_CHECK(run.out.empty() || run.out == version_text || run.out == help_text ||
                   (starts_with(run.out, "record_format_version: ") && run.out.back() == '\n'),
               "unexpected standard output: %.80s", run.out.c_str());
  } else {
    FUZZ_CHECK(run.out.empty() || starts_with(run.out, "record_format_version: "),
               "failure printed: %.80s", run.out.c_str());
  }
  return 0;
}
