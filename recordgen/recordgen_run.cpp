// vexa-record-gen's run: the option loop, the validation, then the payload,
// the echo and the post.
#include "recordgen_run.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "payload_limits.h"
#include "recordgen_messages.h"
#include "numbers.h"
#include "payload.h"
#include "record_post.h"
#include "settings.h"
#include "validate.h"
#include "vexa.h"

namespace {

constexpr option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"echo", no_argument, nullptr, 'o'},
    {"no-post", no_argument, nullptr, 'n'},
    {"version", no_argument, nullptr, 'V'},
    {"severity", required_argument, nullptr, 's'},
    {"class", required_argument, nullptr, 'c'},
    {"payload", required_argument, nullptr, 'p'},
    {"payload-file", required_argument, nullptr, 'P'},
    {"record-version", required_argument, nullptr, 'R'},
    {"event-id", required_argument, nullptr, 'e'},
    {"config-file", required_argument, nullptr, 'f'},
    // The help text spells the option this way. Both entries are identical
    // apart from the name, so "--config" stays an unambiguous prefix.
    {"config_file", required_argument, nullptr, 'f'},
    {nullptr, 0, nullptr, 0},
};
constexpr char short_options[] = "hc:Vs:p:P:R:e:onf:";

// Program-wide so that the strings stay reachable on the paths that leave
// through exit() without releasing them.
Settings settings;
char* payload_buffer = nullptr;

// The common end of every run that returns from main.
int finish(int status) {
  release_settings(settings);
  free(payload_buffer);
  payload_buffer = nullptr;
  return status;
}

}  // namespace

int recordgen_run(int argc, char** argv) {
  // A run that ended through exit left its strings here; a process that
  // runs the program again starts from fresh settings.
  finish(0);
  settings = Settings{};

  int opt;
  unsigned long number = 0;
  while ((opt = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
    switch (opt) {
      case 'h':
        fputs(help_text, stdout);
        exit(0);
      case 'V':
        fputs(version_text, stdout);
        exit(0);
      case 'o':
        settings.echo = true;
        break;
      case 'n':
        settings.no_post = true;
        break;
      case 's':
        if (convert_number(optarg, severity_number_msgs, &settings.severity) != 0) return finish(1);
        break;
      case 'R':
        if (convert_number(optarg, record_version_number_msgs, &number) != 0) return finish(1);
        settings.record_version = static_cast<int32_t>(static_cast<uint32_t>(number));
        break;
      // A lost copy must not quietly drop the setting: a missing -p would
      // make the run read standard input instead.
      case 'c':
        if (replace_copy(&settings.classification, optarg) != 0) return finish(1);
        break;
      case 'p':
        if (replace_copy(&settings.payload, optarg) != 0) return finish(1);
        break;
      case 'P':
        if (replace_copy(&settings.payload_file, optarg) != 0) return finish(1);
        break;
      case 'e':
        if (replace_copy(&settings.event_id, optarg) != 0) return finish(1);
        break;
      case 'f':
        if (vx_set_config_file(optarg) != 0) {
          fputs(config_refused_msg, stderr);
          exit(1);
        }
        break;
      default:
        // getopt_long has already named the unknown, ambiguous or
        // incomplete option; a mistyped command line must not post.
        return finish(1);
    }
  }

  if (validate_settings(settings) != 0) return finish(1);

  payload_buffer = static_cast<char*>(calloc(1, payload_buffer_size));
  if (!payload_buffer) return finish(1);
  if (gather_payload(settings, payload_buffer) != 0) return finish(1);

  if (settings.echo) echo_record(settings, payload_buffer);
  if (settings.no_post) return finish(0);
  return finish(post_record(settings, payload_buffer));
}
