// forklog-probe: logs through libdlt before and after fork(), in the parent
// and in the child, then has the child become logsend-demo. No result is
// checked: a run is judged by what reaches the DLT log and by the two exit
// statuses.

#include <dlt/dlt.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char lib_major[] = "2";
constexpr char lib_minor[] = "18";

constexpr char parent_app[] = "PRNT";
constexpr char parent_app_desc[] = "Parent application";
constexpr char parent_ctx[] = "CTXP";
constexpr char parent_ctx_desc[] = "Parent context";
constexpr char child_app[] = "CHLD";
constexpr char child_app_desc[] = "Child application";
constexpr char child_ctx[] = "CTXC";
constexpr char child_ctx_desc[] = "Child context";

constexpr char msg_before_fork[] = "First message before fork";
constexpr char msg_parent[] = "Parent's first message after fork, pid: ";
constexpr char msg_child_inherited[] = "Child's first message after fork, pid: ";
constexpr char msg_child_own[] = "Child's second message after fork, pid: ";

constexpr DltLogLevelType message_level = DLT_LOG_WARN;

constexpr char exec_file[] = "logsend-demo";
constexpr char exec_count[] = "-n 1";  // one argument: option, blank and count
constexpr char exec_text[] = "you should see this message";

constexpr struct timespec pause_time = {0, 200000000};

}  // namespace

extern "C" int main() {
  DltContext context;
  DltContextData message;

  dlt_check_library_version(lib_major, lib_minor);
  dlt_register_app(parent_app, parent_app_desc);
  dlt_register_context(&context, parent_ctx, parent_ctx_desc);

  if (dlt_user_log_write_start(&context, &message, message_level) == DLT_RETURN_TRUE) {
    dlt_user_log_write_string(&message, msg_before_fork);
    dlt_user_log_write_finish(&message);
  }
  nanosleep(&pause_time, nullptr);

  const pid_t child = fork();
  if (child == -1) {
    return -1;
  }

  if (child > 0) {
    if (dlt_user_log_write_start(&context, &message, message_level) == DLT_RETURN_TRUE) {
      dlt_user_log_write_string(&message, msg_parent);
      dlt_user_log_write_int32(&message, getpid());
      dlt_user_log_write_finish(&message);
    }
    nanosleep(&pause_time, nullptr);
    dlt_unregister_app();
    return 0;
  }

  if (dlt_user_log_write_start(&context, &message, message_level) == DLT_RETURN_TRUE) {
    dlt_user_log_write_string(&message, msg_child_inherited);
    dlt_user_log_write_int32(&message, getpid());
    dlt_user_log_write_finish(&message);
  }

  dlt_check_library_version(lib_major, lib_minor);
  dlt_register_app(child_app, child_app_desc);
  // The same record that held the parent's registration; nothing was
  // unregistered in this process.
  dlt_register_context(&context, child_ctx, child_ctx_desc);

  if (dlt_user_log_write_start(&context, &message, message_level) == DLT_RETURN_TRUE) {
    dlt_user_log_write_string(&message, msg_child_own);
    dlt_user_log_write_int32(&message, getpid());
    dlt_user_log_write_finish(&message);
  }
  nanosleep(&pause_time, nullptr);

  execlp(exec_file, exec_file, exec_count, exec_text, static_cast<char*>(nullptr));
  return errno;
}
