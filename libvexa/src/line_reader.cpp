/*
 * Reads lines from a descriptor through the fixed window inside a LineReader, reading more only
 * when the unread part holds no newline. next_line hands out slices of the window. refill slides
 * the unread bytes to the front before each read, and the skipping flag carries the discarding of
 * a cut line's tail across refills. line_reader_start must come first, and each slice is
 * overwritten by the next refill.
 */
#include "line_reader.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace vexa {
namespace {

// Retries a read cut short by a signal; otherwise returns the byte count, 0 at end of file, or -1
// with errno set.
ssize_t read_some(int fd, char* buf, size_t size) {
  ssize_t n;
  do {
    n = read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Reads more into the window, behind what is still unread.
void refill(LineReader* r) {
  // With start 1000 and end 1024, the 24 unread bytes move to offset 0 and 1000 bytes of room are
  // free.
  memmove(r->window, r->window + r->start, r->end - r->start);
  r->end -= r->start;
  r->start = 0;
  size_t room = line_window - r->end;
  // Once limit bytes have been read, room is 0 and the reader ends without calling read.
  if (room > r->limit - r->total) room = r->limit - r->total;
  ssize_t n = room == 0 ? 0 : read_some(r->fd, r->window + r->end, room);
  // A read error is treated like end of file: no bytes are added and the reader is marked ended.
  if (n <= 0) {
    r->ended = true;
    return;
  }
  r->end += static_cast<size_t>(n);
  r->total += static_cast<size_t>(n);
}

}  // namespace

void line_reader_start(LineReader* r, int fd, size_t limit) {
  r->fd = fd;
  r->limit = limit;
  r->total = 0;
  r->start = r->end = 0;
  r->ended = r->skipping = false;
}

bool next_line(LineReader* r, const char** begin, const char** end) {
  for (;;) {
    char* data = r->window + r->start;
    const size_t have = r->end - r->start;
    char* nl = static_cast<char*>(memchr(data, '\n', have));
    if (r->skipping) {
      // While skipping, everything up to and including the next newline is dropped, or the whole
      // window if it has no newline.
      r->start = nl ? static_cast<size_t>(nl + 1 - r->window) : r->end;
      r->skipping = !nl;
      if (!nl && r->ended) return false;
      if (!nl) refill(r);
      continue;
    }
    // A line is returned on a newline, on the last unterminated bytes at the end, or on a full
    // window with no newline, which is a cut line.
    if (nl || (r->ended && have > 0) || have == line_window) {
      *begin = data;
      *end = nl ? nl : data + have;
      r->start = nl ? static_cast<size_t>(nl + 1 - r->window) : r->end;
      // The tail of a cut line is skipped unless the input ended exactly there.
      r->skipping = !nl && !r->ended;
      return true;
    }
    if (r->ended) return false;
    refill(r);
  }
}

}  // namespace vexa
