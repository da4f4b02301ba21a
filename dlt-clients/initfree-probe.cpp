// initfree-probe: initialises and releases libdlt a number of times in one
// process and prints the process's total mapped memory after each round, so
// that a person can see whether the library gives its memory back.
#include <dlt.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int kDefaultRepetitions = 1000;
constexpr size_t kLineSize = 128;
constexpr unsigned kExampleBlocks = 1024;
constexpr uint32_t kExampleBlockSize = 1048576;

constexpr char kMemoryCommand[] = "pmap %d | grep total";
constexpr char kNoReport[] = "ERROR";
constexpr char kAnnouncement[] = "Will do %d repetitions.\n";
constexpr char kIteration[] = "Iteration %d) - currently used memory amount: ";
constexpr char kDone[] = "Done.";
constexpr char kAfterAlloc[] = "after alloc: ";
constexpr char kDeleting[] = "deleting memory:";
constexpr char kAfterFree[] = "after free: ";

}  // namespace

extern "C" {

int num_repetitions;

// Runs `command` through the shell and leaves its last output line (or the
// last piece of an over-long one) in `buffer`; "ERROR" when nothing came.
// Returns the pclose status, 0 when the shell could not be started.
int exec(const char* command, char* buffer, int length) {
  strncpy(buffer, kNoReport, static_cast<size_t>(length));
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return 0;
  while (fgets(buffer, length, pipe) != nullptr) {
  }
  return pclose(pipe);
}

// Flattened so that exec's copies into the report line see its size and
// take the checked (fortified) paths.
[[gnu::flatten]] void printMemoryUsage(void) {
  char command[kLineSize];
  char report[kLineSize];
  snprintf(command, sizeof command, kMemoryCommand, static_cast<int>(getpid()));
  exec(command, report, static_cast<int>(sizeof report));
  printf("%s", report);
}

void do_dlt_test(void) {
  for (int i = 0; i < num_repetitions; ++i) {
    dlt_init();
    dlt_free();
    printf(kIteration, i);
    printMemoryUsage();
  }
}

char* occupyMemory(uint32_t size) {
  char* block = static_cast<char*>(malloc(size));
  if (block != nullptr) block[0] = 1;
  return block;
}

// Calibration: shows how the report moves for plain heap blocks of a known
// size. Not part of a normal run.
void do_example_test(void) {
  char** blocks = static_cast<char**>(calloc(kExampleBlocks, sizeof *blocks));
  if (blocks == nullptr) return;
  for (unsigned i = 0; i < kExampleBlocks; ++i) {
    blocks[i] = occupyMemory(kExampleBlockSize);
    printf("%s", kAfterAlloc);
    printMemoryUsage();
  }
  puts(kDeleting);
  for (unsigned i = 0; i < kExampleBlocks; ++i) {
    free(blocks[i]);
    printf("%s", kAfterFree);
    printMemoryUsage();
  }
  free(blocks);
}

int main(int argc, char* argv[]) {
  num_repetitions = kDefaultRepetitions;
  if (argc > 1)
    num_repetitions = static_cast<int>(static_cast<uint32_t>(strtol(argv[1], nullptr, 10)));

  printf(kAnnouncement, num_repetitions);
  do_dlt_test();
  puts(kDone);
  return 0;
}

}  // extern "C"
