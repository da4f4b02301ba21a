// orva-edid's own main, renamed so that a fuzz target can call it; compiled
// with cli_redirect.h forced in.
#define main orva_edid_main
#include ORVA_EDID_MAIN_SOURCE
