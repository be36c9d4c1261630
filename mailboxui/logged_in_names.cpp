/*
 * Answers whether a name is in the table of logins.
 */
#include "mailboxui/logged_in_names.h"

#include "names/name_table.h"

bool IsInLoginsList(const char* name) { return NameExists(name, Logins); }
