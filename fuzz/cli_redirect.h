// Forced into the sources of a program that a fuzz target runs in-process:
// its standard streams, file opens and exit go to the sandbox instead of
// the process's own (see cli_sandbox.h). Included before anything else, so
// the C library's own declarations come first and the renames after them.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#ifdef __cplusplus
#include <cstdio>
#include <cstdlib>
#endif

extern FILE* cli_stdin_stream;
extern FILE* cli_stdout_stream;
extern FILE* cli_stderr_stream;
FILE* cli_fopen(const char* path, const char* mode);
int cli_fclose(FILE* stream);
[[noreturn]] void cli_exit(int status);

#undef stdin
#undef stdout
#undef stderr
#define stdin cli_stdin_stream
#define stdout cli_stdout_stream
#define stderr cli_stderr_stream
#define fopen cli_fopen
#define fclose cli_fclose
#define exit cli_exit
#define printf(...) fprintf(cli_stdout_stream, __VA_ARGS__)
