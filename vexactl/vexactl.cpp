// vexactl: opt in to or out of telemetry and look at the records that the
// library has written to the spool directory.
#include <err.h>
#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config.h"
#include "ctl_commands.h"

namespace {

// Printed for -h or --help, after which the run ends with status 0 and no command runs.
constexpr const char help_text[] =
    "Usage: vexactl [-f FILE] COMMAND\n"
    "Turn telemetry on or off and look at the records waiting in the spool directory.\n"
    "\n"
    "Commands:\n"
    "  opt-in       allow records to be sent (creates the opt-in file and the spool; root)\n"
    "  opt-out      stop records from being sent (removes the opt-in file; root)\n"
    "  status       show the settings, the opt-in state and the caller's records\n"
    "  list         list the caller's records, one a line: name, time, classification,\n"
    "               severity (root: every record)\n"
    "  show NAME [--raw]\n"
    "               print the record NAME, as listed; on a terminal, bytes that are not\n"
    "               printable are escaped unless --raw is given\n"
    "  clean        remove temporary files that senders left behind over a minute ago\n"
    "  upload [--ca-file FILE] [--cert FILE] [--key FILE] [URL]\n"
    "               send the caller's records (root: every record) to a\n"
    "               systemd-journal-remote collector (http://HOST:PORT or https://...,\n"
    "               else upload_url), removing each batch once the collector took it\n"
    "  export [-o json|export]\n"
    "               print the caller's records as JSON lines or in the Journal Export\n"
    "               Format, removing nothing\n"
    "  prune        delete the caller's oldest records (root: anyone's), undelivered,\n"
    "               until they fit spool_max_size and record_max_age; only when run:\n"
    "               nothing prunes on its own, and without those settings nothing goes\n"
    "\n"
    "Options:\n"
    "  -f, --config-file FILE  read the settings from FILE (default /etc/vexa/vexa.conf)\n"
    "  -h, --help              show this help\n";

// Appended to every usage error below, so each one ends by pointing at the help.
constexpr const char try_help[] = "; try 'vexactl --help'";

// One row of the dispatch table: min_words and max_words bound how many words may follow the
// command name, usage is the error text when the count is out of bounds, and run gets the settings
// and those words and returns the exit status.
struct Command {
  const char* name;
  int min_words;  // words after the command name
  int max_words;
  const char* usage;
  int (*run)(const vexa::Ctl&, int, char**);
};

// Only the word count is checked against this table; each command except show checks the words
// themselves.
constexpr Command commands[] = {
    {"opt-in", 0, 0, "the command takes no argument", vexa::ctl_opt_in},
    {"opt-out", 0, 0, "the command takes no argument", vexa::ctl_opt_out},
    {"status", 0, 0, "the command takes no argument", vexa::ctl_status},
    {"list", 0, 0, "the command takes no argument", vexa::ctl_list},
    {"show", 1, 2, "the command needs one record name, and takes --raw", vexa::ctl_show},
    {"clean", 0, 0, "the command takes no argument", vexa::ctl_clean},
    {"upload", 0, 8, "the command takes one URL and --ca-file, --cert, --key", vexa::ctl_upload},
    {"export", 0, 2, "the command takes -o json or -o export", vexa::ctl_export},
    {"prune", 0, 0, "the command takes no argument", vexa::ctl_prune},
};

// Each long option maps to the same letter as its short form, so one switch handles both; the
// all-zero row ends the list, as getopt_long requires.
constexpr struct option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"config-file", required_argument, nullptr, 'f'},
    {nullptr, 0, nullptr, 0},
};

// Exact, case-sensitive match by linear scan; nullptr for a name that is not in the table.
const Command* find_command(const char* name) {
  for (const Command& c : commands) {
    if (strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

// show's one option may stand before or after the name.
bool words_fit(const Command& c, int count, char** words) {
  if (count < c.min_words || count > c.max_words) return false;
  if (c.run != vexa::ctl_show) return true;  // the others check their own words
  // With two words, one of them must be --raw: "show --raw NAME" and "show NAME --raw" pass, "show
  // a b" fails.
  return count < 2 || strcmp(words[0], "--raw") == 0 || strcmp(words[1], "--raw") == 0;
}

// The settings in force, for the whole run (a command may end it with
// err(3)).
const vexa::Config* settings;

}  // namespace

int main(int argc, char** argv) {
  const char* config_file = nullptr;
  int opt;
  opterr = 0;  // one message of our own instead of getopt's
  // The leading "+" stops option parsing at the first non-option word, the command name, so
  // options after it (such as upload --ca-file) are left for the command.
  while ((opt = getopt_long(argc, argv, "+hf:", long_options, nullptr)) != -1) {
    switch (opt) {
      case 'h':
        fputs(help_text, stdout);
        return 0;
      case 'f':
        config_file = optarg;
        break;
      default:
        errx(1, "unrecognised option or missing argument: %s%s", argv[optind - 1], try_help);
    }
  }

  // After the loop optind indexes the first word that is not an option, which must be the command
  // name.
  if (optind >= argc) errx(1, "no command given%s", try_help);
  const Command* command = find_command(argv[optind]);
  if (!command) errx(1, "unknown command '%s'%s", argv[optind], try_help);
  // Everything after the command name goes to the command, options included.
  int word_count = argc - optind - 1;
  char** words = argv + optind + 1;
  if (!words_fit(*command, word_count, words)) errx(1, "%s%s", command->usage, try_help);

  const char* path = config_file ? config_file : vexa::default_config_file;
  vexa::Config* file = nullptr;
  vexa::ConfigProblem problem;
  int r = vexa::config_read(path, &file, &problem);
  // A missing default file means built-in settings, and path becomes null; a missing file named
  // with -f is still an error.
  if (r == -ENOENT && !config_file) {
    r = 0;  // no default file: built-in settings
    path = nullptr;
  }
  if (r < 0) {
    char why[256];
    vexa::config_error_text(r, problem, why, sizeof why);
    errx(1, "configuration file %s: %s", path, why);
  }
  // A null result is treated as out of memory and ends the run.
  settings = vexa::config_merge(nullptr, file);
  free(file);
  if (!settings) errx(1, "out of memory");
  const vexa::Ctl ctl = {*settings, path};

  int status = command->run(ctl, word_count, words);
  // Buffered output is flushed and checked here, so a failed write to standard output ends with
  // status 1 instead of the command's status.
  if (fflush(stdout) != 0 || ferror(stdout)) err(1, "cannot write to standard output");
  return status;
}
