// orva-edid's run: options take effect as they are read; every path ends
// in exit.
#include "orva_edid_run.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cutils.h"
#include "edid_info.h"
#include "generate_edid.h"
#include "edid_messages.h"

namespace {

constexpr char option_string[] = "ho:x:y:X:Y:d:v:n:s:";

void print_help(FILE* stream) {
  fwrite(help_text, 1, sizeof help_text - 1, stream);
}

void read_number(const char* arg, uint32_t* field) {
  // Any nonzero result from parse_uint_strict ends the run at once with status 1, naming the
  // argument as given.
  if (parse_uint_strict(arg, field) != 0) {
    fprintf(stderr, msg_not_a_number, arg);
    exit(1);
  }
}

}  // namespace

void orva_edid_run(int argc, char** argv) {
  // Zeroed so every field not given is null or 0. generate_edid replaces these with its defaults,
  // and walk_mode_table reads a 0 maxx or maxy as no limit.
  EdidInfo info = {};
  FILE* out = nullptr;

  int opt;
  while ((opt = getopt(argc, argv, option_string)) != -1) {
    switch (opt) {
      case 'h':
        print_help(stdout);
        exit(0);
      case 'o':
        // A second -o is refused; exit closes the stream already open.
        if (out != nullptr) {
          fputs(msg_outfile_twice, stderr);
          exit(1);
        }
        // The file is created or truncated as soon as -o is read, so a bad later option exits and
        // leaves it empty.
        out = fopen(optarg, "w");
        if (out == nullptr) {
          fprintf(stderr, msg_open_failed, optarg, strerror(errno));
          exit(1);
        }
        break;
      // Stored as given; generate_edid swaps in KWX unless it is exactly three characters long.
      case 'v':
        info.vendor = optarg;
        break;
      case 'n':
        info.name = optarg;
        break;
      case 's':
        info.serial = optarg;
        break;
      case 'd':
        read_number(optarg, &info.dpi);
        break;
      case 'x':
        read_number(optarg, &info.prefx);
        break;
      case 'y':
        read_number(optarg, &info.prefy);
        break;
      case 'X':
        read_number(optarg, &info.maxx);
        break;
      case 'Y':
        read_number(optarg, &info.maxy);
        break;
      default:  // getopt has already named the unknown option or missing argument
        print_help(stderr);
        exit(1);
    }
  }

  if (out == nullptr) out = stdout;

  uint8_t blob[edid_blob_size];
  generate_edid(info, blob);

  // A full disk or a closed pipe must not pass for success.
  if (fwrite(blob, 1, sizeof blob, out) != sizeof blob || fflush(out) != 0) {
    fprintf(stderr, msg_write_error, strerror(errno));
    exit(1);
  }
  exit(0);
}
