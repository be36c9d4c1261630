// The message numbers that travel between tasks of the desktop with memory in their
// parameters: the Dispatcher's private message and the DDE messages. Both the window manager
// and the desktop session's message table name them, so they are defined once here.
#pragma once

#include "platform/kernel/types.h"

constexpr UINT DISPATCHER_MESSAGE = 0xD7E1;

constexpr UINT WM_DDE_INITIATE = 0x03E0;
constexpr UINT WM_DDE_TERMINATE = 0x03E1;
constexpr UINT WM_DDE_ADVISE = 0x03E2;
constexpr UINT WM_DDE_UNADVISE = 0x03E3;
constexpr UINT WM_DDE_ACK = 0x03E4;
constexpr UINT WM_DDE_DATA = 0x03E5;
constexpr UINT WM_DDE_REQUEST = 0x03E6;
constexpr UINT WM_DDE_POKE = 0x03E7;
constexpr UINT WM_DDE_EXECUTE = 0x03E8;
