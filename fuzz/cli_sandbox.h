// Runs a program's core in-process, many times over, without letting it
// touch anything outside a private temporary directory:
// - standard input comes from memory, standard output and standard error
//   are captured in memory (the C library's stdin, stdout and stderr are
//   swapped for the run);
// - every fopen is mapped into the sandbox: reads find only the seed files
//   "payload", "empty" and "nul" (by the last part of the path), writes go
//   to the sandbox file "out" (or to /dev/null or /dev/full when named so);
//   an empty path or one ending in '/' fails as the C library would;
// - exit returns to the caller instead of ending the process;
// - streams the program left open are closed afterwards, as exit would.
// A target that uses it links with -Wl,--wrap=exit,--wrap=fopen,--wrap=fclose
// (suite_fuzz_harnesses does): outside a run the wrappers pass every call
// through unchanged.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct CliRun {
  int status = -1;
  std::string out;      // what the program wrote to its standard output
  std::string err;      // what it wrote to its standard error
  std::string written;  // sandbox path of the file opened for writing, if any
};

// Creates the sandbox directory and its seed files (once per process).
void cli_sandbox_init();
const std::string& cli_sandbox_dir();

// argv[0] is the program name. Resets getopt before the call.
CliRun cli_call(int (*entry)(int, char**), const std::vector<std::string>& args,
                const std::string& input);

// Splits a fuzz input into NUL-separated words (at most max_words).
std::vector<std::string> cli_words(const uint8_t* data, size_t size, size_t max_words);

std::string cli_read_file(const std::string& path);
