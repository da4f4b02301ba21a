// export: the caller's records, oldest first, as journal entries on
// standard output, for shippers other than the upload; nothing is removed.
#include <err.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ctl_commands.h"
#include "ctl_spool.h"
#include "record_source.h"

namespace vexa {
namespace {

// Pairs an -o word with the function that writes one record's journal entry into a buffer and
// returns its length.
struct Format {
  const char* name;
  size_t (*put)(const JournalEntry&, char*);
};

constexpr Format formats[] = {
    {"json", put_json_entry},
    {"export", put_export_entry},
};

// Takes either no words, which gives formats[0] (json), or exactly "-o NAME"; any other count
// leaves wanted null, so nothing matches and the usage warning is printed. For example, "-o
// export" picks put_export_entry, and a lone "-o" fails.
const Format* parse_words(int argc, char** argv) {
  const char* wanted = formats[0].name;
  if (argc == 2 && strcmp(argv[0], "-o") == 0)
    wanted = argv[1];
  else if (argc != 0)
    wanted = nullptr;
  for (const Format& f : formats)
    if (wanted && strcmp(f.name, wanted) == 0) return &f;
  warnx("export takes -o json or -o export; try 'vexactl --help'");
  return nullptr;
}

}  // namespace

int ctl_export(const Ctl& ctl, int argc, char** argv) {
  const Format* format = parse_words(argc, argv);
  if (!format) return 1;
  int dirfd;
  if (ctl_open_spool(config_spool_dir(ctl.config), &dirfd) != 0) return 1;
  // A missing spool holds no records, so nothing is printed and the status is success.
  if (dirfd < 0) return 0;
  RecordSource* source = static_cast<RecordSource*>(malloc(sizeof(RecordSource)));
  char* out = static_cast<char*>(malloc(journal_entry_capacity(record_max_size)));
  // A failed allocation turns into -ENOMEM and is reported below like a read failure.
  int r = source && out ? 0 : -ENOMEM;
  if (r == 0) source_start(source, dirfd);
  while (r == 0) {
    SourceRecord record;
    r = source_next(source, &record);
    // Any nonzero result ends the loop, but only a negative one is reported below.
    if (r != 0) break;
    size_t n = format->put(record.entry, out);
    if (fwrite(out, 1, n, stdout) != n) break;  // reported by main
  }
  free(source);
  free(out);
  close(dirfd);
  if (r < 0) {
    warnx("cannot read spool directory %s: %s", config_spool_dir(ctl.config), strerror(-r));
    return 1;
  }
  return 0;
}

}  // namespace vexa
