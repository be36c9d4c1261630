// The hourglass while the client works. The pair does not nest: one EndWait ends it.
#pragma once

void BeginWait();
void EndWait();
