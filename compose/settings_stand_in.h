// Settings that routing and the delivery log read. They belong to the settings reader; until
// it provides them, these variables hold their defaults so that this folder builds and tests
// on its own.
#pragma once

#include "platform/kernel/types.h"

// ERROR_LEVEL: the delivery log is shown when something at least this serious is in it.
extern WORD error_level;
// COMPRESS_ROUTES: one copy per first hop and recipient list instead of one per recipient.
extern WORD compress_routes;
