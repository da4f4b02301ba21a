/* The floor for the DLT clients' timings: the same libdlt calls as
 * logsend-demo (one message) and filexfer-demo (one file), with no wait of
 * any kind before the process ends.
 *   dlt-bare-clients log TEXT
 *   dlt-bare-clients file PATH */
#include <dlt/dlt.h>
#include <dlt/dlt_filetransfer.h>
#include <stdio.h>
#include <string.h>

static int send_log(const char* text) {
  DltContext context;
  DltContextData message;
  dlt_check_library_version("2", "18");
  dlt_register_app("LSND", "logsend-demo application");
  dlt_register_context(&context, "LSCX", "logsend-demo context");
  if (dlt_user_log_write_start(&context, &message, DLT_LOG_INFO) == DLT_RETURN_TRUE) {
    dlt_user_log_write_string(&message, text);
    dlt_user_log_write_finish(&message);
  }
  dlt_unregister_context(&context);
  dlt_unregister_app_flush_buffered_logs();
  return 0;
}

static int send_file(const char* path) {
  static DltContext context;
  dlt_check_library_version("2", "18");
  dlt_register_app("FLTR", "Filetransfer application");
  dlt_register_context(&context, "FLTR", "Filetransfer context");
  const int failed = dlt_user_log_file_complete(&context, path, 0, 1) < 0;
  dlt_unregister_context(&context);
  dlt_unregister_app();
  return failed;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "log") == 0) return send_log(argv[2]);
  if (argc == 3 && strcmp(argv[1], "file") == 0) return send_file(argv[2]);
  fputs("usage: dlt-bare-clients log TEXT | file PATH\n", stderr);
  return 2;
}
