// The composition's dialogs as the program runs them: the state dispatcher behind the
// viewer's composition loop, the recipients dialog of a forward, and the kept copy's line.
#pragma once

#include <cstdint>

#include "platform/user/user.h"

// Declared only: the menu commands that include this need no more of it.
struct IndexRecord;

// Runs the dialog of a composition state: 3 the envelope, 1 the editor (the reply editor for
// a reply), 2 the attachments; returns the next state.
int RunCompositionState(HWND owner, int state, int kind);
// A copy that delivery kept in the own mailbox gets its line at the top of the shown list.
void ListKeptCopy(int16_t entry_index, const IndexRecord& index_record);
// "&Create!": a new message, composed over the main window.
void ComposeNewMessage();
// Installs the three above into the viewer and delivery.
void InstallCompositionDialogs();
