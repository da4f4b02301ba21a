// Checks of the settings once every option is read.
#pragma once

#include "settings.h"

// Runs the checks in their fixed order; the first failure writes its
// message to standard error and returns -EINVAL. Returns 0 when all pass.
int validate_settings(const Settings& settings);
