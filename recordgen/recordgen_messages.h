// Every text vexa-record-gen writes, kept together so that the wording is
// reviewed in one place and the code only refers to names.
#pragma once

// Printed for -h, after which the process exits with status 0; the option list mirrors
// short_options, with --config_file in the spelling the option table also accepts.
inline constexpr char help_text[] =
    "Usage:\n"
    "  vexa-record-gen [OPTIONS] - create and send a custom telemetry record\n"
    "\n"
    "Help Options:\n"
    "  -h, --help            Show help options\n"
    "\n"
    "Application Options:\n"
    "  -V, --version         Print the program version\n"
    "  -s, --severity        Severity level (1-4) - (default 1)\n"
    "  -c, --class           Classification level_1/level_2/level_3 (required)\n"
    "  -p, --payload         Record body (max size = 8k) (required)\n"
    "  -P, --payload-file    File to read payload from\n"
    "  -R, --record-version  Version number for format of payload (default 1)\n"
    "  -e, --event-id        Event id to use in the record\n"
    "  -o, --echo            Echo record to stdout\n"
    "  -n, --no-post         Do not post record just print\n"
    "  -f, --config_file     Specify a configuration file other than default\n"
    "\n";

inline constexpr char version_text[] = "2.3.5\n";

// Written when vx_set_config_file refuses the -f path, after which the run exits with status 1.
inline constexpr char config_refused_msg[] = "Configuration file path not valid\n";

// The two numeric options differ only in the name they report.
struct NumberMessages {
  // A printf format with one %s, filled by convert_number from strerror of the saved errno.
  const char* conversion_failed;  // filled with strerror(errno)
  const char* not_an_integer;
};

inline constexpr NumberMessages severity_number_msgs = {
    "ERROR: Failed to convert severity number: %s\n",
    "Invalid severity number. Must be an integer\n",
};

inline constexpr NumberMessages record_version_number_msgs = {
    "ERROR: Failed to convert record-version number: %s\n",
    "Invalid record-version number. Must be an integer\n",
};

inline constexpr char class_required_msg[] = "Error: Classification required. See --help.\n";
// Its %d receives class_max_length cast to int by validate.cpp.
inline constexpr char class_size_msg[] = "Error: Valid size for classification is 1-%d chars\n";
inline constexpr char class_non_ascii_msg[] =
    "Error: Non-ascii characters detected in classification - aborting\n";
// Its %d receives class_part_max, also cast to int.
inline constexpr char class_part_msg[] =
    "Error: Classification strings between slashes should have at most %d chars\n";
inline constexpr char class_slashes_msg[] =
    "Error: Classification needs to be in most/to/least specific format, 2 '/' required.\n";
inline constexpr char severity_range_msg[] = "Error: Valid range for severity is 1-4\n";
// Takes the measured length as %zu and the required length as %d, so the arguments passed must
// stay size_t and int.
inline constexpr char event_id_length_msg[] =
    "Error: event_id length %zu it should have %d characters\n";
// Filled with the offending character, its index as size_t and the allowed alphabet string.
inline constexpr char event_id_char_msg[] =
    "Error: event_id contains invalid character '%c' at position %zu, valid characters are %s\n";

// The %s is the path; also written for a file that is neither a regular file nor a directory, or
// that changed between stat and open.
inline constexpr char payload_open_msg[] = "Error: file %s could not be opened for reading\n";

// Written by post_record only when vx_send_record returns -ECONNREFUSED.
inline constexpr char opt_in_msg[] =
    "Unable to send record. Make sure to opt-in to telemetry first 'vexactl opt-in'\n";
