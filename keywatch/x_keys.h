// Virtual-key codes of X key symbols, for the X key source (talvo-keywatch).
#pragma once

#include <X11/Xlib.h>

#include "platform/kernel/types.h"

namespace keywatch {

// The virtual key of a key symbol (letters in either case give the capital's code); 0 for none.
WORD VirtualKeyOfKeysym(KeySym keysym);
// The key symbol of a virtual key, the first one VirtualKeyOfKeysym maps to it; NoSymbol for none.
KeySym KeysymOfVirtualKey(WORD virtual_key);

}  // namespace keywatch
