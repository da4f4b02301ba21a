// Everything orva-edid says: the help text and the failure messages.
#pragma once

// Its option lines name the same ten options that option_string in orva_edid_run.cpp accepts.
inline constexpr char help_text[] =
    "\n"
    "This is a test tool for the orva edid generator.\n"
    "\n"
    "Typically you'll pipe the output into edid-decode\n"
    "to check if the generator works correctly.\n"
    "\n"
    "usage: orva-edid <options>\n"
    "options:\n"
    "    -h             print this text\n"
    "    -o <file>      set output file (stdout by default)\n"
    "    -v <vendor>    set monitor vendor (three letters)\n"
    "    -n <name>      set monitor name\n"
    "    -s <serial>    set monitor serial\n"
    "    -d <dpi>       set display resolution\n"
    "    -x <prefx>     set preferred width\n"
    "    -y <prefy>     set preferred height\n"
    "    -X <maxx>      set maximum width\n"
    "    -Y <maxy>      set maximum height\n"
    "\n";

// Pins the length without the terminator; an edit to the text must update 596 or the build fails.
static_assert(sizeof help_text - 1 == 596, "the help text is 596 bytes");

// Printed through fputs, so it carries no conversion.
inline constexpr char msg_outfile_twice[] = "outfile specified twice\n";

// Formats for fprintf: each %s takes what its trailing comment names, and each message ends in its
// own line feed.
inline constexpr char msg_open_failed[] = "open %s: %s\n";        // file name, strerror text
inline constexpr char msg_not_a_number[] = "not a number: %s\n";  // the argument as given
inline constexpr char msg_write_error[] = "write error: %s\n";    // strerror text
