/*
 * Lets a fuzz target run a program's entry function in-process many times, with its files kept in
 * a temporary directory. When linked with --wrap, calls to fopen, fclose and exit reach the
 * __wrap_ functions, which pass straight through unless running is set. cli_call sets running,
 * swaps the standard streams for memory streams, and marks the setjmp point that __wrap_exit jumps
 * back to. Streams opened during a run are tracked so cli_call can close them afterwards.
 */
#include "cli_sandbox.h"

#include <errno.h>
#include <getopt.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

extern "C" {
[[noreturn]] void __real_exit(int status);
FILE* __real_fopen(const char* path, const char* mode);
int __real_fclose(FILE* stream);
}

namespace {

std::string sandbox;
bool running = false;  // inside cli_call's run of a program
// Set by the setjmp in cli_call; __wrap_exit jumps back to it and passes the status through
// exit_status.
jmp_buf exit_jump;
int exit_status;
// Holds only streams that __wrap_fopen opened during a run; __wrap_fclose removes them, and
// cli_call closes whatever is left.
std::vector<FILE*> open_streams;
std::string written_path;

constexpr const char* seed_names[] = {"payload", "empty", "nul"};

void remove_sandbox() {
  if (sandbox.empty()) return;
  for (const char* name : seed_names) unlink((sandbox + "/" + name).c_str());
  unlink((sandbox + "/out").c_str());
  rmdir(sandbox.c_str());
}

void write_seed(const char* name, const std::string& content) {
  FILE* f = fopen((sandbox + "/" + name).c_str(), "w");
  if (!f || fwrite(content.data(), 1, content.size(), f) != content.size() || fclose(f) != 0) {
    fprintf(stderr, "cli sandbox: cannot write seed %s\n", name);
    abort();
  }
}

// Returns the part after the last slash: "/a/b/payload" gives "payload", and "dir/" gives an empty
// name.
const char* last_part(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void cli_sandbox_init() {
  if (!sandbox.empty()) return;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cli-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    perror("cli sandbox: mkdtemp");
    abort();
  }
  sandbox = pattern;
  atexit(remove_sandbox);
  write_seed("payload", "body text\nsecond line\n");
  write_seed("empty", "");
  write_seed("nul", std::string("before\0after", 12) + std::string(9000, 'x'));
}

const std::string& cli_sandbox_dir() {
  return sandbox;
}

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
  if (!running) return __real_fopen(path, mode);
  const size_t len = strlen(path);
  if (len == 0) {
    errno = ENOENT;
    return nullptr;
  }
  std::string real;
  // A read matches a seed by the last part of the path alone, so "x/y/nul" opens the nul seed; any
  // other name fails with ENOENT.
  if (mode[0] == 'r') {
    const char* name = last_part(path);
    for (const char* seed : seed_names)
      if (strcmp(name, seed) == 0) real = sandbox + "/" + seed;
    if (real.empty()) {
      errno = ENOENT;
      return nullptr;
    }
  } else {
    if (path[len - 1] == '/') {
      errno = EISDIR;
      return nullptr;
    }
    // Every other write in a run opens the same sandbox file "out" and truncates it; the last
    // target opened is the one cli_call reports.
    if (strcmp(path, "/dev/null") == 0 || strcmp(path, "/dev/full") == 0)
      real = path;
    else
      real = sandbox + "/out";
    written_path = real;
  }
  // Only "r" and "w" style modes reach this point in the programs run here.
  const char* safe_mode = mode[0] == 'r' ? "r" : "w";
  FILE* f = __real_fopen(real.c_str(), safe_mode);
  if (f) open_streams.push_back(f);
  return f;
}

extern "C" int __wrap_fclose(FILE* stream) {
  auto it = std::find(open_streams.begin(), open_streams.end(), stream);
  if (it != open_streams.end()) open_streams.erase(it);
  return __real_fclose(stream);
}

extern "C" void __wrap_exit(int status) {
  // Outside a run this is the real exit. Inside a run, running is cleared first so the run counts
  // as over, and control returns to cli_call's setjmp.
  if (!running) __real_exit(status);
  running = false;
  exit_status = status;
  longjmp(exit_jump, 1);
}

CliRun cli_call(int (*entry)(int, char**), const std::vector<std::string>& args,
                const std::string& input) {
  cli_sandbox_init();
  CliRun run;
  // The words are copied so that argv can point at writable characters; argv ends with a null
  // pointer, as main's does.
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  std::string input_copy = input;
  // Empty input reads from /dev/null instead of a zero-length memory stream; fmemopen is given the
  // writable copy.
  FILE* const in = input_copy.empty() ? fopen("/dev/null", "r")
                                      : fmemopen(input_copy.data(), input_copy.size(), "r");
  char* out_buf = nullptr;
  size_t out_len = 0;
  char* err_buf = nullptr;
  size_t err_len = 0;
  // These buffers are read only after the fclose calls below have filled in the pointer and
  // length, and are freed once copied.
  FILE* const out = open_memstream(&out_buf, &out_len);
  FILE* const err = open_memstream(&err_buf, &err_len);
  if (!in || !out || !err) {
    perror("cli sandbox: streams");
    abort();
  }
  written_path.clear();
  optind = 0;  // full re-initialisation of getopt, permutation state included

  // The C library's standard streams are plain variables: the program's
  // own writes, and getopt's diagnostics, go wherever they point.
  FILE* const saved_in = stdin;
  FILE* const saved_out = stdout;
  FILE* const saved_err = stderr;
  stdin = in;
  stdout = out;
  stderr = err;
  running = true;
  // setjmp returns 0 on the way in and 1 when __wrap_exit jumps back, so the status is either the
  // entry's return value or the exit status.
  if (setjmp(exit_jump) == 0)
    run.status = entry(static_cast<int>(words.size()), argv.data());
  else
    run.status = exit_status;
  running = false;
  stdin = saved_in;
  stdout = saved_out;
  stderr = saved_err;

  // What process exit would do: flush and close every stream left open.
  for (FILE* f : open_streams) fclose(f);
  open_streams.clear();
  fclose(in);
  fclose(out);
  fclose(err);
  run.out.assign(out_buf, out_len);
  run.err.assign(err_buf, err_len);
  free(out_buf);
  free(err_buf);
  run.written = written_path;
  return run;
}

std::vector<std::string> cli_words(const uint8_t* data, size_t size, size_t max_words) {
  std::vector<std::string> words;
  if (size == 0) return words;
  size_t start = 0;
  for (size_t i = 0; i <= size && words.size() < max_words; ++i) {
    if (i == size || data[i] == 0) {
      // Examples: "a\0b" gives ["a", "b"], "a\0" gives ["a"] and "\0" gives [""]; an empty word
      // after a trailing NUL is dropped only when a word came before it.
      if (i == size && start == size && !words.empty()) break;
      words.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
      start = i + 1;
    }
  }
  return words;
}

std::string cli_read_file(const std::string& path) {
  std::string content;
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return content;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  fclose(f);
  return content;
}
