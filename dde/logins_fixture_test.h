// For the server's tests: the logins table, filled without the message record's headers
// (the name tables declare the same field sizes in their own words).
#pragma once

#include <string>
#include <vector>

void SetLogins(const std::vector<std::string>& names);
