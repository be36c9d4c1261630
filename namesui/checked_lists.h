// Changes to the personal mailing lists that must leave them free of cycles: the change runs,
// the lists are checked, and a change that fails (or breaks the check) is undone whole, so the
// table is as it was before, its `modified` flag included.
#pragma once

#include <functional>

#include "platform/user/user.h"

// Runs `change` (0 or a negative code). When it fails, the lists come back and its code is
// returned unshown. When it succeeds but the check fails, the lists come back, `cycle_code`
// is reported to `owner` and returned. Otherwise 0.
int ChangeListsChecked(HWND owner, int cycle_code, const std::function<int()>& change);
