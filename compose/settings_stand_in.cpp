/*
 * Gives the two variables their storage and starting values, 3 and 1.
 */
#include "compose/settings_stand_in.h"

WORD error_level = 3;
WORD compress_routes = 1;
