/*
 * Translates between X key symbols and virtual-key codes in both directions. Letters, digits,
 * function keys and keypad digits form unbroken runs on both sides, so they are computed as an
 * offset from the start of the run. The rest is searched for in one table that both functions read
 * from the top, which makes its order matter when several symbols share a code.
 */
#include "keywatch/x_keys.h"

#include <X11/keysym.h>

namespace keywatch {
namespace {

struct Pair {
  KeySym keysym;
  WORD key;
};

// Keys that are not ranges of letters, digits, function keys or the keypad's digits. The left
// one of a pair (Control_L) comes first: it is the one grabbed.
constexpr Pair kPairs[] = {
    {XK_BackSpace, 8},   {XK_Tab, 9},           {XK_Clear, 12},        {XK_Return, 13},
    {XK_Shift_L, 16},    {XK_Shift_R, 16},      {XK_Control_L, 17},    {XK_Control_R, 17},
    {XK_Alt_L, 18},      {XK_Alt_R, 18},        {XK_Meta_L, 18},       {XK_Meta_R, 18},
    {XK_Pause, 19},      {XK_Caps_Lock, 20},    {XK_Escape, 27},       {XK_space, 32},
    {XK_Prior, 33},      {XK_Next, 34},         {XK_End, 35},          {XK_Home, 36},
    {XK_Left, 37},       {XK_Up, 38},           {XK_Right, 39},        {XK_Down, 40},
    {XK_Select, 41},     {XK_Print, 42},        {XK_Execute, 43},      {XK_Insert, 45},
    {XK_Delete, 46},     {XK_Help, 47},         {XK_KP_Multiply, 106}, {XK_KP_Add, 107},
    {XK_KP_Separator, 108}, {XK_KP_Subtract, 109}, {XK_KP_Decimal, 110}, {XK_KP_Divide, 111},
    {XK_semicolon, 186}, {XK_equal, 187},       {XK_comma, 188},       {XK_minus, 189},
    {XK_period, 190},    {XK_slash, 191},       {XK_grave, 192},       {XK_bracketleft, 219},
    {XK_backslash, 220}, {XK_bracketright, 221}, {XK_apostrophe, 222},
};

}  // namespace

WORD VirtualKeyOfKeysym(KeySym keysym) {
  // Both cases fold to the capital's code: XK_c and XK_C are each 2 past the start of their run
  // and give 67, 'C'.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<WORD>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<WORD>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<WORD>('0' + (keysym - XK_0));
  // XK_F5 is 4 past XK_F1, so it gives 116; XK_F16 gives 127, the last code the reverse function
  // accepts for this run.
  if (keysym >= XK_F1 && keysym <= XK_F16) return static_cast<WORD>(112 + (keysym - XK_F1));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<WORD>(96 + (keysym - XK_KP_0));
  for (const Pair& p : kPairs)
    if (p.keysym == keysym) return p.key;
  return 0;
}

KeySym KeysymOfVirtualKey(WORD key) {
  // Gives the small letter's symbol, so XK_C turned into a code and back comes out as XK_c.
  if (key >= 'A' && key <= 'Z') return XK_a + (key - 'A');
  if (key >= '0' && key <= '9') return XK_0 + (key - '0');
  if (key >= 112 && key <= 127) return XK_F1 + (key - 112);
  if (key >= 96 && key <= 105) return XK_KP_0 + (key - 96);
  // The first match wins: 17 gives XK_Control_L, and 18 gives XK_Alt_L although three more entries
  // carry it. Moving an entry above its partner changes which key is returned.
  for (const Pair& p : kPairs)
    if (p.key == key) return p.keysym;
  return NoSymbol;
}

}  // namespace keywatch
