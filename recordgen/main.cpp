// vexa-record-gen: builds one telemetry record from command-line settings,
// optionally echoes it, and posts it through libvexa.
#include "recordgen_run.h"

int main(int argc, char** argv) {
  return recordgen_run(argc, argv);
}
