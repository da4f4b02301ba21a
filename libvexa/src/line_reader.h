// Reading a file line by line through a small window, so that a search
// ends where its line is and the rest of the file is never read:
// /proc/cpuinfo, for one, is produced as it is read.
#pragma once

#include <stddef.h>

namespace vexa {

// Lines longer than this come back cut to it; the rest of such a line is
// skipped, never taken for a line of its own.
constexpr size_t line_window = 1024;

struct LineReader {
  int fd;
  size_t limit;       // bytes to read at most, in all
  size_t total;       // bytes read so far
  size_t start, end;  // the unread part of the window
  bool ended;         // end of file, a read error or the limit
  bool skipping;      // inside the rest of a line that was cut
  char window[line_window];
};

// Starts reading fd (left open) from its current offset.
void line_reader_start(LineReader* r, int fd, size_t limit);

// The next line, without its newline, as [*begin, *end), valid until the
// next call; false when there is none left.
bool next_line(LineReader* r, const char** begin, const char** end);

}  // namespace vexa
