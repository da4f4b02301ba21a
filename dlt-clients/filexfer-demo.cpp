// filexfer-demo: sends one file into the DLT log through libdlt's
// file-transfer facility. Splitting the file into packages, pacing them and
// the information message are libdlt's business; the program checks that
// it hands over a regular file that can be logged at all, waits until the
// daemon has confirmed all of it, and only then deletes the file when asked
// to.
#include <dlt/dlt.h>
extern "C" {
#include <dlt/dlt_filetransfer.h>
}

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon_answer.h"
#include "held_messages.h"
#include "run_end.h"

namespace {

constexpr char option_string[] = "idf:t:a:c:h";
constexpr char default_id[] = "FLTR";
constexpr char app_description[] = "Filetransfer application";
constexpr char context_description[] = "Filetransfer context";
constexpr char built_for_major[] = "2";
constexpr char built_for_minor[] = "18";
constexpr int default_timeout_ms = 1;
constexpr size_t version_size = 255;
// libdlt logs every message of a transfer (information, header, packages,
// end) at this level; a context whose level is lower logs none of them.
constexpr int transfer_level = DLT_LOG_INFO;

constexpr char missing_argument[] = "Option -%c requires an argument.\n";
constexpr char unknown_option[] = "Unknown option `-%c'.\n";
constexpr char unknown_option_char[] = "Unknown option character `\\x%x'.\n";
constexpr char no_file[] = "ERROR: No absolute path to file specified\n";
constexpr char transfer_failed[] =
    "File couldn't be transferred. Please check the dlt log messages.\n";
// libdlt would read a directory or a device as a file without end.
constexpr char not_regular[] =
    "the path does not name a regular file; filexfer-demo sends regular files only\n";
constexpr char not_deleted[] = "filexfer-demo: the file was sent but not deleted: %s\n";
constexpr char not_registered[] =
    "context '%.4s' was not registered: nothing of the file could be logged\n";
constexpr char level_too_low[] =
    "context '%.4s' has log level %d: nothing of the file could be logged (it needs %d)\n";

constexpr char usage_head[] =
    "Usage: filexfer-demo [options] absolute-path-to-file\n"
    "Simple filetransfer example";
constexpr char usage_options[] =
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
  char version[version_size];
  dlt_get_version(version, version_size);
  printf("%s", usage_head);
  printf("%s \n", version);
  printf("%s", usage_options);
}

// How a transfer ended, and the line that names the cause when the
// program itself found it.
enum Outcome { sent, not_sent, not_a_file, context_missing, level_off, not_taken, not_answered };

// The level the context logs at, once the daemon has answered.
static int context_level = daemon_answer::no_answer;

static bool names_other_than_a_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

static Outcome undelivered(run_end::Delivery delivery) {
  return delivery == run_end::not_taken ? not_taken : not_answered;
}

// Hands the file to libdlt once it is sure that something can be logged,
// and waits until the daemon has confirmed all of it.
static Outcome send_file(bool registered, const char* path, int timeout, bool info_flag) {
  if (!registered) return context_missing;
  // The daemon's answer to the registration is the level the context logs at.
  const int answered = daemon_answer::wait(fileContext, run_end::patience_ms);
  if (answered == daemon_answer::no_answer) return not_answered;
  context_level = daemon_answer::level_in_force(fileContext, answered);
  if (context_level < transfer_level) return level_off;
  // A path that does not exist is libdlt's to report, in the log.
  if (names_other_than_a_file(path)) return not_a_file;
  // With no daemon reading, libdlt waits for room in its buffer without
  // limit; the guard ends such a run as a failed transfer.
  held::start_stall_guard(run_end::patience_ms, transfer_failed);
  if (info_flag) dlt_user_log_file_infoAbout(&fileContext, path);
  // Deleting is the program's own step, once the file has arrived: libdlt
  // would delete it as soon as the last package sits in its own buffer.
  const bool handed_over = dlt_user_log_file_complete(&fileContext, path, 0, timeout) >= 0;
  held::stop_stall_guard();
  const run_end::Delivery delivery = run_end::confirm(fileContext);
  if (delivery != run_end::delivered) return undelivered(delivery);
  return handed_over ? sent : not_sent;
}

static void report(Outcome outcome, const char* ctid) {
  if (outcome == sent) return;
  fputs(transfer_failed, stderr);
  switch (outcome) {
    case not_a_file:
      fputs(not_regular, stderr);
      break;
    case context_missing:
      fprintf(stderr, not_registered, ctid);
      break;
    case level_off:
      fprintf(stderr, level_too_low, ctid, context_level, transfer_level);
      break;
    case not_taken:
    case not_answered: {
      char cause[4096 + 128];
      run_end::describe(outcome == not_taken ? run_end::not_taken : run_end::not_answered, cause,
                        sizeof cause);
      fprintf(stderr, "%s\n", cause);
      break;
    }
    default:
      break;
  }
}

int main(int argc, char* argv[]) {
  char apid[DLT_ID_SIZE];
  char ctid[DLT_ID_SIZE];
  const char* timeout_text = nullptr;
  int delete_flag = 0;
  bool info_flag = false;

  dlt_set_id(apid, default_id);
  dlt_set_id(ctid, default_id);

  int option;
  while ((option = getopt(argc, argv, option_string)) != -1) {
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
          fprintf(stderr, missing_argument, optopt);
        else if (isprint(optopt))
          fprintf(stderr, unknown_option, optopt);
        else
          fprintf(stderr, unknown_option_char, optopt);
        usage();
        return -1;
      default:
        break;
    }
  }

  if (optind >= argc) {
    fprintf(stderr, "%s", no_file);
    usage();
    return -1;
  }
  const char* path = argv[argc - 1];
  const int timeout = timeout_text == nullptr ? default_timeout_ms
                                              : static_cast<int>(strtol(timeout_text, nullptr, 10));

  dlt_check_library_version(built_for_major, built_for_minor);
  dlt_register_app(apid, app_description);
  const bool registered =
      daemon_answer::register_context(&fileContext, ctid, context_description) >= 0;
  const Outcome outcome = send_file(registered, path, timeout, info_flag);
  // A failed transfer is a failure of the run, reported where failures go.
  report(outcome, ctid);
  const bool answered =
      outcome != context_missing && outcome != not_answered && outcome != not_taken;
  if (outcome != sent) return run_end::finish(&fileContext, answered, 1);
  if (delete_flag != 0 && unlink(path) != 0) {
    fprintf(stderr, not_deleted, strerror(errno));
    return run_end::finish(&fileContext, answered, 1);
  }
  return run_end::finish(&fileContext, answered, 0);
}

}  // extern "C"
