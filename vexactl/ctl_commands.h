// The commands of vexactl. Each takes the settings in force and its one
// argument (null when it takes none) and returns the exit status.
#pragma once

#include "config.h"

namespace vexa {

int ctl_opt_in(const Config* config, const char* arg);
int ctl_opt_out(const Config* config, const char* arg);
int ctl_status(const Config* config, const char* arg);
int ctl_list(const Config* config, const char* arg);
int ctl_show(const Config* config, const char* arg);

// Prints "vexactl: " and the formatted message as one line on stderr.
void ctl_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vexa
