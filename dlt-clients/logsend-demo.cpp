// logsend-demo: sends one message text to the DLT log a given number of
// times, under an application and context id of its own.

#include <dlt/dlt.h>
#include <err.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "daemon_answer.h"
#include "held_messages.h"
#include "run_end.h"

namespace {

constexpr char lib_major[] = "2";
constexpr char lib_minor[] = "18";

constexpr char app_desc[] = "logsend-demo application";
constexpr char ctx_desc[] = "logsend-demo context";
constexpr DltLogLevelType message_level = DLT_LOG_INFO;

constexpr unsigned long max_count = 10000;
// Leaves room for the headers and the string argument's own framing within
// the library's 1390-byte message buffer.
constexpr size_t max_text_len = 1024;
constexpr size_t max_id_len = 4;

constexpr char usage_line[] = "Usage: logsend-demo [-h] [-a APPID] [-c CTXID] [-n COUNT] TEXT\n";
constexpr char help_text[] =
    "Sends TEXT to the DLT log COUNT times.\n"
    "\n"
    "  -a APPID  application id, 1 to 4 letters, digits or '_' (default LSND)\n"
    "  -c CTXID  context id, 1 to 4 letters, digits or '_' (default LSCX)\n"
    "  -n COUNT  number of messages, 1 to 10000 (default 1)\n"
    "  -h        show this help and exit\n";

enum Failure {
  bad_count,
  bad_app_id,
  bad_ctx_id,
  no_text,
  extra_operand,
  text_too_long,
  register_app_failed,
  register_ctx_failed,
  send_failed,
  not_delivered,
};

// Indexed by Failure; each goes through warnx(3), with the detail string
// where the text has a conversion for it.
constexpr const char* failure_text[] = {
    "invalid count '%s': expected 1 to 10000",
    "invalid application id '%s': expected 1 to 4 letters, digits or '_'",
    "invalid context id '%s': expected 1 to 4 letters, digits or '_'",
    "missing message text",
    "unexpected operand '%s'",
    "message text longer than 1024 bytes",
    "cannot register application '%s'",
    "cannot register context '%s'",
    "cannot send message %s",
    "messages not delivered: %s",
};
static_assert(sizeof failure_text / sizeof failure_text[0] == not_delivered + 1);

constexpr char id_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
constexpr char blanks[] = " \t";
constexpr char decimal_digits[] = "0123456789";

enum Sending { sent, refused, stuck };

// One message: a message that libdlt could not pass on at once but kept in
// its buffer is sent; one that its full buffer refused is sent again once
// the daemon has made room. A message that the context's threshold filters
// out is no failure either.
Sending send_one(DltContext& context, const char* text) {
  for (;;) {
    DltContextData message;
    const DltReturnValue started = dlt_user_log_write_start(&context, &message, message_level);
    if (started == DLT_RETURN_OK) return sent;
    if (started != DLT_RETURN_TRUE) return refused;
    if (dlt_user_log_write_string(&message, text) < 0) return refused;
    const DltReturnValue finished = dlt_user_log_write_finish(&message);
    if (finished >= 0 || finished == DLT_RETURN_PIPE_FULL) return sent;
    if (finished != DLT_RETURN_BUFFER_FULL) return refused;
    if (held::wait_for_room(run_end::patience_ms) == held::stuck) return stuck;
  }
}

}  // namespace

extern "C" {

const char* app_id = "LSND";
const char* context_id = "LSCX";
unsigned long count = 1;
const char* text = nullptr;

void report(Failure failure, const char* detail) {
  warnx(failure_text[failure], detail);
}

// The count may carry leading blanks: "-n 1" given as one argument reaches
// the option loop as " 1".
int parse_count(const char* arg, unsigned long* out) {
  const char* digits = arg + strspn(arg, blanks);
  const size_t len = strspn(digits, decimal_digits);
  if (len == 0 || digits[len] != '\0') {
    return -EINVAL;
  }
  errno = 0;
  const unsigned long value = strtoul(digits, nullptr, 10);
  if (errno == ERANGE || value < 1 || value > max_count) {
    return -ERANGE;
  }
  *out = value;
  return 0;
}

int check_id(const char* id) {
  const size_t len = strlen(id);
  if (len == 0 || len > max_id_len || strspn(id, id_chars) != len) {
    return -EINVAL;
  }
  return 0;
}

int usage_error() {
  fputs(usage_line, stderr);
  return 1;
}

int main(int argc, char** argv) {
  int opt;
  while ((opt = getopt(argc, argv, "ha:c:n:")) != -1) {
    switch (opt) {
      case 'h':
        fputs(usage_line, stdout);
        fputs(help_text, stdout);
        return 0;
      case 'a':
        if (check_id(optarg) != 0) {
          report(bad_app_id, optarg);
          return usage_error();
        }
        app_id = optarg;
        break;
      case 'c':
        if (check_id(optarg) != 0) {
          report(bad_ctx_id, optarg);
          return usage_error();
        }
        context_id = optarg;
        break;
      case 'n':
        if (parse_count(optarg, &count) != 0) {
          report(bad_count, optarg);
          return usage_error();
        }
        break;
      default:  // getopt has already said what was wrong
        return usage_error();
    }
  }

  if (optind >= argc) {
    report(no_text, nullptr);
    return usage_error();
  }
  if (argc - optind > 1) {
    report(extra_operand, argv[optind + 1]);
    return usage_error();
  }
  text = argv[optind];
  if (strlen(text) > max_text_len) {
    report(text_too_long, nullptr);
    return usage_error();
  }

  dlt_check_library_version(lib_major, lib_minor);
  if (dlt_register_app(app_id, app_desc) < 0) {
    report(register_app_failed, app_id);
    return 1;
  }
  DltContext context;
  if (daemon_answer::register_context(&context, context_id, ctx_desc) < 0) {
    report(register_ctx_failed, context_id);
    return run_end::finish(nullptr, false, 1);
  }

  Sending result = sent;
  unsigned long sent_count = 0;
  while (sent_count < count && (result = send_one(context, text)) == sent) ++sent_count;
  int status = result == sent ? 0 : 1;
  if (result == refused) {
    char number[24];
    snprintf(number, sizeof number, "%lu", sent_count + 1);
    report(send_failed, number);
  }

  // What went before still counts when a message was refused.
  const run_end::Delivery delivery =
      result == stuck ? run_end::not_taken : run_end::confirm(context);
  if (delivery != run_end::delivered) {
    char cause[4096 + 128];
    run_end::describe(delivery, cause, sizeof cause);
    report(not_delivered, cause);
    status = 1;
  }
  return run_end::finish(&context, delivery == run_end::delivered, status);
}

}  // extern "C"
