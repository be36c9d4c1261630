// For tests: the codes the compose operations reported through ReportError.
#pragma once

#include <vector>

extern std::vector<int> reported_errors;
