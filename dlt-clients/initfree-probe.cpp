// initfree-probe: initialises and releases libdlt a number of times in one
// process and prints the process's total mapped memory after each round, so
// that a person can see whether the library gives its memory back.
#include <dlt/dlt.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int default_repetitions = 1000;
constexpr size_t line_size = 128;
constexpr unsigned example_blocks = 1024;
constexpr uint32_t example_block_size = 1048576;

constexpr char memory_command[] = "pmap %d | grep total";
constexpr char no_report[] = "ERROR";
constexpr char announcement[] = "Will do %d repetitions.\n";
constexpr char iteration[] = "Iteration %d) - currently used memory amount: ";
constexpr char done[] = "Done.";
constexpr char after_alloc[] = "after alloc: ";
constexpr char deleting[] = "deleting memory:";
constexpr char after_free[] = "after free: ";

}  // namespace

extern "C" {

int num_repetitions;

// Runs `command` through the shell and leaves its last output line (or the
// last piece of an over-long one) in `buffer`; "ERROR" when nothing came.
// Returns the pclose status, 0 when the shell could not be started.
int exec(const char* command, char* buffer, int length) {
  strncpy(buffer, no_report, static_cast<size_t>(length));
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return 0;
  while (fgets(buffer, length, pipe) != nullptr) {
  }
  return pclose(pipe);
}

// Flattened so that exec's copies into the report line see its size and
// take the checked (fortified) paths.
[[gnu::flatten]] void printMemoryUsage(void) {
  char command[line_size];
  char report[line_size];
  snprintf(command, sizeof command, memory_command, static_cast<int>(getpid()));
  exec(command, report, static_cast<int>(sizeof report));
  printf("%s", report);
}

void do_dlt_test(void) {
  for (int i = 0; i < num_repetitions; ++i) {
    dlt_init();
    dlt_free();
    printf(iteration, i);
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
  char** blocks = static_cast<char**>(calloc(example_blocks, sizeof *blocks));
  if (blocks == nullptr) return;
  for (unsigned i = 0; i < example_blocks; ++i) {
    blocks[i] = occupyMemory(example_block_size);
    printf("%s", after_alloc);
    printMemoryUsage();
  }
  puts(deleting);
  for (unsigned i = 0; i < example_blocks; ++i) {
    free(blocks[i]);
    printf("%s", after_free);
    printMemoryUsage();
  }
  free(blocks);
}

int main(int argc, char* argv[]) {
  num_repetitions = default_repetitions;
  if (argc > 1)
    num_repetitions = static_cast<int>(static_cast<uint32_t>(strtol(argv[1], nullptr, 10)));

  printf(announcement, num_repetitions);
  do_dlt_test();
  puts(done);
  return 0;
}

}  // extern "C"
