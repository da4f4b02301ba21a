// The commands of vexactl. Each takes the settings in force and the words
// after the command name, and returns the exit status. Messages go through
// warnx(3): "vexactl: MESSAGE".
#pragma once

#include "config.h"

namespace vexa {

struct Ctl {
  const Config& config;
  const char* config_file;  // the file read, or null for the built-in settings
};

int ctl_opt_in(const Ctl& ctl, int argc, char** argv);
int ctl_opt_out(const Ctl& ctl, int argc, char** argv);
int ctl_status(const Ctl& ctl, int argc, char** argv);
int ctl_clean(const Ctl& ctl, int argc, char** argv);
int ctl_list(const Ctl& ctl, int argc, char** argv);
int ctl_show(const Ctl& ctl, int argc, char** argv);
int ctl_upload(const Ctl& ctl, int argc, char** argv);
int ctl_export(const Ctl& ctl, int argc, char** argv);
int ctl_prune(const Ctl& ctl, int argc, char** argv);

}  // namespace vexa
