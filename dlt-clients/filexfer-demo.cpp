// filexfer-demo: sends one file into the DLT log through libdlt's
// file-transfer facility. Everything about the transfer itself (packages,
// pacing, deletion, the information message) is libdlt's business.
#include <dlt.h>
extern "C" {
#include <dlt_filetransfer.h>
}

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "daemon_answer.h"
#include "held_messages.h"

namespace {

constexpr char kOptions[] = "idf:t:a:c:h";
constexpr char kDefaultId[] = "FLTR";
constexpr char kAppDescription[] = "Filetransfer application";
constexpr char kContextDescription[] = "Filetransfer context";
constexpr char kBuiltForMajor[] = "2";
constexpr char kBuiltForMinor[] = "18";
constexpr int kDefaultTimeoutMs = 1;
constexpr size_t kVersionSize = 255;
// As long as libdlt itself waits at exit for messages it still holds.
constexpr int kHeldStuckMs = 10000;
constexpr int kAnswerLimitMs = 5000;

constexpr char kMissingArgument[] = "Option -%c requires an argument.\n";
constexpr char kUnknownOption[] = "Unknown option `-%c'.\n";
constexpr char kUnknownOptionChar[] = "Unknown option character `\\x%x'.\n";
constexpr char kNoFile[] = "ERROR: No absolute path to file specified\n";
constexpr char kTransferFailed[] =
    "File couldn't be transferred. Please check the dlt log messages.\n";

constexpr char kUsageHead[] =
    "Usage: filexfer-demo [options] absolute-path-to-file\n"
    "Simple filetransfer example";
constexpr char kUsageOptions[] =
    "Options:\n"
    "-a apid      - Set application id to apid (default: FLTR)\n"
    "-c ctid      - Set context id to ctid (default: FLTR)\n"
    "-t ms        - Timeout between file packages in ms (minimum 1 ms)\n"
    "-d           - Flag to delete the file after the transfer (default: false)\n"
    "-i           - Flag to log file infos to DLT before transfer file (default: false)\n"
    "-h           - This help\n";

// Options whose missing argument gets its own message; -f does not.
bool names_an_argument(int option) {
  return option == 'a' || option == 'c' || option == 't';
}

}  // namespace

extern "C" {

DltContext fileContext;

void usage(void) {
  char version[kVersionSize];
  dlt_get_version(version, kVersionSize);
  printf("%s", kUsageHead);
  printf("%s \n", version);
  printf("%s", kUsageOptions);
}

// Hands the file to libdlt and waits until the daemon has it; false when
// the transfer failed or the daemon never took it.
static bool send_file(const char* path, int delete_flag, int timeout, bool info_flag) {
  // With no daemon reading, libdlt waits for room in its buffer without
  // limit; the guard ends such a run as a failed transfer.
  held::start_stall_guard(kHeldStuckMs, kTransferFailed);
  if (info_flag) dlt_user_log_file_infoAbout(&fileContext, path);
  const bool handed_over =
      dlt_user_log_file_complete(&fileContext, path, delete_flag, timeout) >= 0;
  held::stop_stall_guard();
  // The library reports success once the last package is in its buffer;
  // the file is sent only when the daemon has taken all of it.
  if (held::wait_until_sent(kHeldStuckMs) == held::kStuck) return false;
  daemon_answer::wait(kAnswerLimitMs);
  return handed_over;
}

int main(int argc, char* argv[]) {
  char apid[DLT_ID_SIZE];
  char ctid[DLT_ID_SIZE];
  const char* timeout_text = nullptr;
  int delete_flag = 0;
  bool info_flag = false;

  dlt_set_id(apid, kDefaultId);
  dlt_set_id(ctid, kDefaultId);

  int option;
  while ((option = getopt(argc, argv, kOptions)) != -1) {
    switch (option) {
      case 'a':
        dlt_set_id(apid, optarg);
        break;
      case 'c':
        dlt_set_id(ctid, optarg);
        break;
      case 't':
        timeout_text = optarg;
        break;
      case 'd':
        delete_flag = 1;
        break;
      case 'i':
        info_flag = true;
        break;
      case 'h':
        usage();
        break;
      case 'f':
        break;
      case '?':
        if (names_an_argument(optopt))
          fprintf(stderr, kMissingArgument, optopt);
        else if (isprint(optopt))
          fprintf(stderr, kUnknownOption, optopt);
        else
          fprintf(stderr, kUnknownOptionChar, optopt);
        usage();
        return -1;
      default:
        break;
    }
  }

  if (optind >= argc) {
    fprintf(stderr, "%s", kNoFile);
    usage();
    return -1;
  }
  const char* path = argv[argc - 1];
  const int timeout = timeout_text == nullptr ? kDefaultTimeoutMs
                                              : static_cast<int>(strtol(timeout_text, nullptr, 10));

  dlt_check_library_version(kBuiltForMajor, kBuiltForMinor);
  dlt_register_app(apid, kAppDescription);
  dlt_register_context(&fileContext, ctid, kContextDescription);
  dlt_register_log_level_changed_callback(&fileContext, daemon_answer::on_log_level);
  const bool failed = !send_file(path, delete_flag, timeout, info_flag);
  // A failed transfer is a failure of the run, reported where failures go.
  if (failed) fprintf(stderr, "%s", kTransferFailed);
  dlt_unregister_context(&fileContext);
  dlt_unregister_app();
  if (failed) return 1;
  return 0;
}

}  // extern "C"
