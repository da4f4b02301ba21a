/* The floor for orva-edid: the same stdio path with nothing computed, open,
   write 256 bytes, flush, exit. write256 [-o FILE] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  unsigned char blob[256];
  memset(blob, 0x5A, sizeof blob);
  FILE* out = argc > 2 ? fopen(argv[2], "w") : stdout;
  if (!out || fwrite(blob, 1, sizeof blob, out) != sizeof blob || fflush(out) != 0) exit(1);
  exit(0);
}
