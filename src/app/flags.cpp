/*
 * Defines the operator flags as one global object.
 */
#include "app/flags.h"

// Constant-initialised, so its defaults hold before any dynamic initialiser runs.
OperatorFlags Flags;
