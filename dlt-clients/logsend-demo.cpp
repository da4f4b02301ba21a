// logsend-demo: sends one message text to the DLT log a given number of
// times, under an application and context id of its own.

#include <dlt/dlt.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "daemon_answer.h"
#include "held_messages.h"

namespace {

constexpr char kProgram[] = "logsend-demo";
constexpr char kLibMajor[] = "2";
constexpr char kLibMinor[] = "18";

constexpr char kAppDesc[] = "logsend-demo application";
constexpr char kCtxDesc[] = "logsend-demo context";
constexpr DltLogLevelType kLevel = DLT_LOG_INFO;

constexpr unsigned long kMaxCount = 10000;
// Leaves room for the headers and the string argument's own framing within
// the library's 1390-byte message buffer.
constexpr size_t kMaxTextLen = 1024;
constexpr size_t kMaxIdLen = 4;

constexpr char kUsage[] = "Usage: logsend-demo [-h] [-a APPID] [-c CTXID] [-n COUNT] TEXT\n";
constexpr char kHelp[] =
    "Sends TEXT to the DLT log COUNT times.\n"
    "\n"
    "  -a APPID  application id, 1 to 4 letters, digits or '_' (default LSND)\n"
    "  -c CTXID  context id, 1 to 4 letters, digits or '_' (default LSCX)\n"
    "  -n COUNT  number of messages, 1 to 10000 (default 1)\n"
    "  -h        show this help and exit\n";

enum Failure {
  kBadCount,
  kBadAppId,
  kBadCtxId,
  kNoText,
  kExtraOperand,
  kTextTooLong,
  kRegisterApp,
  kRegisterCtx,
  kSend,
};

// Indexed by Failure; each is printed after "logsend-demo: ", with the
// detail string where the text has a conversion for it.
constexpr const char* kFailureText[] = {
    "invalid count '%s': expected 1 to 10000",
    "invalid application id '%s': expected 1 to 4 letters, digits or '_'",
    "invalid context id '%s': expected 1 to 4 letters, digits or '_'",
    "missing message text",
    "unexpected operand '%s'",
    "message text longer than 1024 bytes",
    "cannot register application '%s'",
    "cannot register context '%s'",
    "cannot send message %s",
};
static_assert(sizeof kFailureText / sizeof kFailureText[0] == kSend + 1);

constexpr char kIdChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
constexpr char kBlanks[] = " \t";
constexpr char kDigits[] = "0123456789";

// How long messages that libdlt had to hold back may sit without moving
// towards the daemon before the program ends anyway. A daemon that has
// fallen behind but still reads is waited for.
constexpr int kHeldStuckMs = 5000;

// How long a run waits for the daemon's answer to its registration.
constexpr int kAnswerLimitMs = 5000;

}  // namespace

extern "C" {

const char* app_id = "LSND";
const char* context_id = "LSCX";
unsigned long count = 1;
const char* text = nullptr;

void report(Failure failure, const char* detail) {
  fprintf(stderr, "%s: ", kProgram);
  fprintf(stderr, kFailureText[failure], detail);
  fputc('\n', stderr);
}

// The count may carry leading blanks: "-n 1" given as one argument reaches
// the option loop as " 1".
int parse_count(const char* arg, unsigned long* out) {
  const char* digits = arg + strspn(arg, kBlanks);
  const size_t len = strspn(digits, kDigits);
  if (len == 0 || digits[len] != '\0') {
    return -EINVAL;
  }
  errno = 0;
  const unsigned long value = strtoul(digits, nullptr, 10);
  if (errno == ERANGE || value < 1 || value > kMaxCount) {
    return -ERANGE;
  }
  *out = value;
  return 0;
}

int check_id(const char* id) {
  const size_t len = strlen(id);
  if (len == 0 || len > kMaxIdLen || strspn(id, kIdChars) != len) {
    return -EINVAL;
  }
  return 0;
}

int usage_error() {
  fputs(kUsage, stderr);
  return 1;
}

int main(int argc, char** argv) {
  int opt;
  while ((opt = getopt(argc, argv, "ha:c:n:")) != -1) {
    switch (opt) {
      case 'h':
        fputs(kUsage, stdout);
        fputs(kHelp, stdout);
        return 0;
      case 'a':
        if (check_id(optarg) != 0) {
          report(kBadAppId, optarg);
          return usage_error();
        }
        app_id = optarg;
        break;
      case 'c':
        if (check_id(optarg) != 0) {
          report(kBadCtxId, optarg);
          return usage_error();
        }
        context_id = optarg;
        break;
      case 'n':
        if (parse_count(optarg, &count) != 0) {
          report(kBadCount, optarg);
          return usage_error();
        }
        break;
      default:  // getopt has already said what was wrong
        return usage_error();
    }
  }

  if (optind >= argc) {
    report(kNoText, nullptr);
    return usage_error();
  }
  if (argc - optind > 1) {
    report(kExtraOperand, argv[optind + 1]);
    return usage_error();
  }
  text = argv[optind];
  if (strlen(text) > kMaxTextLen) {
    report(kTextTooLong, nullptr);
    return usage_error();
  }

  dlt_check_library_version(kLibMajor, kLibMinor);
  if (dlt_register_app(app_id, kAppDesc) < 0) {
    report(kRegisterApp, app_id);
    return 1;
  }
  DltContext context;
  if (dlt_register_context_llccb(&context, context_id, kCtxDesc, daemon_answer::on_log_level) < 0) {
    report(kRegisterCtx, context_id);
    dlt_unregister_app();
    return 1;
  }

  int status = 0;
  for (unsigned long i = 0; i < count && status == 0; ++i) {
    DltContextData message;
    const DltReturnValue started = dlt_user_log_write_start(&context, &message, kLevel);
    if (started == DLT_RETURN_TRUE) {
      if (dlt_user_log_write_string(&message, text) < 0 ||
          dlt_user_log_write_finish(&message) < 0) {
        status = 1;
      }
    } else if (started < 0) {
      status = 1;
    }
    // DLT_RETURN_OK: the context's threshold filters this level; not a failure.
    if (status != 0) {
      char number[24];
      snprintf(number, sizeof number, "%lu", i + 1);
      report(kSend, number);
    }
  }

  // Leaving while libdlt still holds messages back would drop them. With no
  // daemon reading, no answer will come either.
  if (held::wait_until_sent(kHeldStuckMs) != held::kStuck) daemon_answer::wait(kAnswerLimitMs);
  dlt_unregister_context(&context);
  dlt_unregister_app_flush_buffered_logs();
  return status;
}

}  // extern "C"
