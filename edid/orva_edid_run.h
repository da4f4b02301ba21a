// The whole of orva-edid as a function: reads the command line, writes the
// blob to standard output or to the file named by -o, and ends the process
// through exit on every path. Callers that must survive the end of a run
// (the fuzz targets) catch exit themselves.
#pragma once

[[noreturn]] void orva_edid_run(int argc, char** argv);
