// Whether anyone is logged in, for a file that also needs the mailbox store's headers (the two
// define password sizes of the same name).
#pragma once

bool AnyoneLoggedIn();
