/*
 * Answers from the number of entries in the names' logins table.
 */
#include "viewer/logins_count.h"

#include "names/name_table.h"

bool AnyoneLoggedIn() { return name_tables[Logins].count > 0; }
