// orva-edid: writes the EDID blob of a virtual monitor described on the
// command line.
#include "orva_edid_run.h"

int main(int argc, char** argv) {
  orva_edid_run(argc, argv);
}
