// Whether a name is in the logins list, for a file that also needs the mailbox store's
// headers (the two define password sizes of the same name).
#pragma once

bool IsInLoginsList(const char* name);
