// The basic types of the Windows-style API that the client is written against.
//
// Handles are 16-bit, as they were on the desktop the client was designed for; they travel
// between tasks of one desktop unchanged. Message parameters keep the 16-bit wParam and a
// long lParam; inside one process lParam may carry a pointer, so it is pointer-sized here.
// Between tasks only its low 32 bits travel, unless the message table of the desktop session
// says that it names a block.
#pragma once

#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using SHORT = int16_t;
// Window longs that may hold a procedure or a pointer are pointer-sized inside one process.
using LONG_PTR = intptr_t;
using COLORREF = uint32_t;
using BOOL = int;
using UINT = uint16_t;

using HANDLE = uint16_t;
using HWND = HANDLE;
using HGLOBAL = HANDLE;
using HINSTANCE = HANDLE;
using HMENU = HANDLE;
using HACCEL = HANDLE;
using HDC = HANDLE;
using HFONT = HANDLE;
using HBRUSH = HANDLE;
using HGDIOBJ = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;
using HBITMAP = HANDLE;
using ATOM = uint16_t;

// The window handle that reaches every top-level window of the desktop.
constexpr HWND HWND_BROADCAST = 0xFFFF;

using WPARAM = uint16_t;
using LPARAM = intptr_t;
using LRESULT = int32_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr WORD LOWORD(uint32_t value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(uint32_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(WORD value) { return static_cast<BYTE>(value & 0xFF); }
constexpr BYTE HIBYTE(WORD value) { return static_cast<BYTE>(value >> 8); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
  return static_cast<LPARAM>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}
constexpr LONG MAKELONG(WORD low, WORD high) {
  return static_cast<LONG>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}

struct POINT {
  int16_t x = 0;
  int16_t y = 0;
};

struct RECT {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
};
