// forklog-probe: logs through libdlt before and after fork(), in the parent
// and in the child, then has the child become logsend-demo. No result is
// checked: a run is judged by what reaches the DLT log and by the two exit
// statuses.

#include <dlt/dlt.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char kLibMajor[] = "2";
constexpr char kLibMinor[] = "18";

constexpr char kParentApp[] = "PRNT";
constexpr char kParentAppDesc[] = "Parent application";
constexpr char kParentCtx[] = "CTXP";
constexpr char kParentCtxDesc[] = "Parent context";
constexpr char kChildApp[] = "CHLD";
constexpr char kChildAppDesc[] = "Child application";
constexpr char kChildCtx[] = "CTXC";
constexpr char kChildCtxDesc[] = "Child context";

constexpr char kMsgBeforeFork[] = "First message before fork";
constexpr char kMsgParent[] = "Parent's first message after fork, pid: ";
constexpr char kMsgChildInherited[] = "Child's first message after fork, pid: ";
constexpr char kMsgChildOwn[] = "Child's second message after fork, pid: ";

constexpr DltLogLevelType kLevel = DLT_LOG_WARN;

constexpr char kExecFile[] = "logsend-demo";
constexpr char kExecCount[] = "-n 1";  // one argument: option, blank and count
constexpr char kExecText[] = "you should see this message";

constexpr struct timespec kPause = {0, 200000000};

}  // namespace

extern "C" int main() {
  DltContext context;
  DltContextData message;

  dlt_check_library_version(kLibMajor, kLibMinor);
  dlt_register_app(kParentApp, kParentAppDesc);
  dlt_register_context(&context, kParentCtx, kParentCtxDesc);

  if (dlt_user_log_write_start(&context, &message, kLevel) == DLT_RETURN_TRUE) {
    dlt_user_log_write_string(&message, kMsgBeforeFork);
    dlt_user_log_write_finish(&message);
  }
  nanosleep(&kPause, nullptr);

  const pid_t child = fork();
  if (child == -1) {
    return -1;
  }

  if (child > 0) {
    if (dlt_user_log_write_start(&context, &message, kLevel) == DLT_RETURN_TRUE) {
      dlt_user_log_write_string(&message, kMsgParent);
      dlt_user_log_write_int32(&message, getpid());
      dlt_user_log_write_finish(&message);
    }
    nanosleep(&kPause, nullptr);
    dlt_unregister_app();
    return 0;
  }

  if (dlt_user_log_write_start(&context, &message, kLevel) == DLT_RETURN_TRUE) {
    dlt_user_log_write_string(&message, kMsgChildInherited);
    dlt_user_log_write_int32(&message, getpid());
    dlt_user_log_write_finish(&message);
  }

  dlt_check_library_version(kLibMajor, kLibMinor);
  dlt_register_app(kChildApp, kChildAppDesc);
  // The same record that held the parent's registration; nothing was
  // unregistered in this process.
  dlt_register_context(&context, kChildCtx, kChildCtxDesc);

  if (dlt_user_log_write_start(&context, &message, kLevel) == DLT_RETURN_TRUE) {
    dlt_user_log_write_string(&message, kMsgChildOwn);
    dlt_user_log_write_int32(&message, getpid());
    dlt_user_log_write_finish(&message);
  }
  nanosleep(&kPause, nullptr);

  execlp(kExecFile, kExecFile, kExecCount, kExecText, static_cast<char*>(nullptr));
  return errno;
}
