// vexa-record-gen's command line, run in-process in the sandbox against the
// libvexa stand-in, given the library's record code: real records, nothing sent.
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
#include <stdio.h>
#include <string.h>

#include "cli_sandbox.h"
#include "fuzz_check.h"
#include "record_lines.h"
#include "recordgen_messages.h"
#include "recordgen_run.h"
#include "vexa_stand_in.h"
#include "vx_record.h"

namespace {

constexpr size_t max_words = 48;
constexpr int send_results[] = {0, -ECONNREFUSED, -EIO, 0};

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// Records are built by the library's own record code, so that a send can
// be checked for a well-formed header.
int library_create(vx_record** record, int, int severity, const char* classification,
                   int record_version) {
  vexa::Record* created = nullptr;
  const int r = vexa::record_create(&created, severity, classification, record_version);
  *record = created ? &created->pub : nullptr;
  return r;
}

int library_set_event_id(vx_record* record, const char* event_id) {
  return vexa::record_set_event_id(vexa::record_of(record), event_id);
}

int library_set_payload(vx_record* record, const char* payload) {
  return vexa::record_set_payload(vexa::record_of(record), payload);
}

void library_free(vx_record* record) {
  vexa::record_free(vexa::record_of(record));
}

constexpr vexa_stand_in_builder library_records = {library_create, library_set_event_id,
                                                   library_set_payload, library_free};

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
  const bool refuse_config = choices & 8;
  char results[64];
  snprintf(results, sizeof results, "send=%d payload=%d config=%d", send_result,
           (choices & 4) ? 1 : 0, refuse_config ? -EINVAL : 0);
  const vexa_stand_in_choices chosen = {results, nullptr, &library_records, check_record_lines};
  vexa_stand_in_reset(&chosen);
  const CliRun run = cli_call(recordgen_run, args, input);
  const vexa_stand_in_seen& seen = *vexa_stand_in_observed();

  FUZZ_CHECK(run.status == 0 || run.status == 1, "status %d", run.status);
  FUZZ_CHECK(seen.live_records == 0, "%d records never freed", seen.live_records);
  FUZZ_CHECK(seen.most_live_records <= 1, "%d records held at once", seen.most_live_records);
  FUZZ_CHECK(seen.records_built <= 2, "%d records built", seen.records_built);
  FUZZ_CHECK(seen.send_calls <= 1, "%d sends", seen.send_calls);

  if (refuse_config && seen.config_calls > 0) {
    FUZZ_CHECK(run.status == 1 && run.err == config_refused_msg && seen.config_calls == 1 &&
                   seen.records_built == 0,
               "a refused configuration file must end the run at once");
  }
  if (seen.send_calls == 1) {
    FUZZ_CHECK(run.status == (send_result == 0 ? 0 : 1), "send gave %d, status %d", send_result,
               run.status);
    FUZZ_CHECK(seen.sent_body_size <= 8191, "body of %zu bytes", seen.sent_body_size);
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
