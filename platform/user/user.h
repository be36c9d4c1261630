// The one header through which the client reaches the windowing API: USER, the GDI subset,
// the clipboard and the resources of its module.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/kernel/libraries.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/resources.h"
#include "platform/kernel/types.h"
#include "platform/user/api.h"
#include "platform/user/atoms.h"
#include "platform/user/clipboard.h"
#include "platform/user/constants.h"
#include "platform/user/keyboard_hooks.h"
#include "platform/user/shared_data.h"
#include "platform/user/tasks.h"
