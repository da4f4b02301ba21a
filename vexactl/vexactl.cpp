// vexactl: opt in to or out of telemetry and look at the records that the
// library has written to the spool directory.
#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include "config.h"
#include "ctl_commands.h"

namespace {

constexpr const char help_text[] =
    "Usage: vexactl [-f FILE] COMMAND\n"
    "Turn telemetry on or off and look at the records waiting in the spool directory.\n"
    "\n"
    "Commands:\n"
    "  opt-in       allow records to be sent (creates the opt-in file)\n"
    "  opt-out      stop records from being sent (removes the opt-in file)\n"
    "  status       show the opt-in state, the spool directory and the number of records\n"
    "  list         list the records, one a line: name, time, classification, severity\n"
    "  show NAME    print the record NAME, as listed\n"
    "\n"
    "Options:\n"
    "  -f, --config-file FILE  read the settings from FILE (default /etc/vexa/vexa.conf)\n"
    "  -h, --help              show this help\n";

constexpr const char err_usage[] = "%s; try 'vexactl --help'";
constexpr const char err_option[] =
    "unrecognised option or missing argument: %s; try 'vexactl --help'";
constexpr const char err_command[] = "unknown command '%s'; try 'vexactl --help'";
constexpr const char err_config_line[] = "configuration file %s: line %u is not a valid setting";
constexpr const char err_config[] = "configuration file %s: %s";
constexpr const char err_stdout[] = "cannot write to standard output: %s";

struct Command {
  const char* name;
  bool takes_name;
  int (*run)(const vexa::Config*, const char*);
};

constexpr Command commands[] = {
    {"opt-in", false, vexa::ctl_opt_in}, {"opt-out", false, vexa::ctl_opt_out},
    {"status", false, vexa::ctl_status}, {"list", false, vexa::ctl_list},
    {"show", true, vexa::ctl_show},
};

constexpr struct option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"config-file", required_argument, nullptr, 'f'},
    {nullptr, 0, nullptr, 0},
};

const Command* find_command(const char* name) {
  for (const Command& c : commands) {
    if (strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

vexa::Config config;

}  // namespace

int main(int argc, char** argv) {
  const char* config_file = nullptr;
  int opt;
  opterr = 0;  // one message of our own instead of getopt's
  while ((opt = getopt_long(argc, argv, "+hf:", long_options, nullptr)) != -1) {
    switch (opt) {
      case 'h':
        fputs(help_text, stdout);
        return 0;
      case 'f':
        config_file = optarg;
        break;
      default:
        vexa::ctl_error(err_option, argv[optind - 1]);
        return 1;
    }
  }

  if (optind >= argc) {
    vexa::ctl_error(err_usage, "no command given");
    return 1;
  }
  const Command* command = find_command(argv[optind]);
  int arg_count = argc - optind - 1;
  if (!command) {
    vexa::ctl_error(err_command, argv[optind]);
    return 1;
  }
  if (arg_count != (command->takes_name ? 1 : 0)) {
    vexa::ctl_error(err_usage, command->takes_name ? "the command needs one record name"
                                                   : "the command takes no argument");
    return 1;
  }

  vexa::config_defaults(&config);
  unsigned bad_line = 0;
  const char* path = config_file ? config_file : vexa::default_config_file;
  int r = vexa::config_apply_file(&config, path, &bad_line);
  if (r == -ENOENT && !config_file) r = 0;  // no default file: built-in settings
  if (r < 0) {
    if (bad_line)
      vexa::ctl_error(err_config_line, path, bad_line);
    else
      vexa::ctl_error(err_config, path, strerror(-r));
    return 1;
  }

  int status = command->run(&config, command->takes_name ? argv[optind + 1] : nullptr);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    vexa::ctl_error(err_stdout, strerror(errno));
    return 1;
  }
  return status;
}
