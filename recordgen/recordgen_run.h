// The whole of vexa-record-gen as a function: reads the command line,
// validates, gathers the payload, echoes and posts through libvexa, and
// returns the exit status. Help, version and a refused configuration file
// end the process through exit instead, as the program does.
#pragma once

int recordgen_run(int argc, char** argv);
