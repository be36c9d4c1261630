// The GDI subset: device contexts over the screen model, stock objects, brushes, fonts with
// the metrics of the fixed-pitch system font (8 by 16 pixels), text output, rectangles and
// bitmaps (a description plus bits, as the clipboard carries them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/types.h"

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Font weights, qualities, pitches and families.
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE OEM_CHARSET = 255;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DRAFT_QUALITY = 1;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;

// DrawText formats.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

// Device capabilities.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

constexpr int LF_FACESIZE = 32;

struct LOGFONT {
  int16_t lfHeight = 0;
  int16_t lfWidth = 0;
  int16_t lfEscapement = 0;
  int16_t lfOrientation = 0;
  int16_t lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRIC {
  int16_t tmHeight;
  int16_t tmAscent;
  int16_t tmDescent;
  int16_t tmInternalLeading;
  int16_t tmExternalLeading;
  int16_t tmAveCharWidth;
  int16_t tmMaxCharWidth;
  int16_t tmWeight;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  int16_t tmOverhang;
  int16_t tmDigitizedAspectX;
  int16_t tmDigitizedAspectY;
};

// The bitmap description. Its 14-byte stored form (type, width, height, bytes per line as
// 16-bit fields, planes and bits per pixel as bytes, 4 bytes of bits pointer) is written by
// callers field by field.
struct BITMAP {
  int16_t bmType = 0;
  int16_t bmWidth = 0;
  int16_t bmHeight = 0;
  int16_t bmWidthBytes = 0;
  BYTE bmPlanes = 1;
  BYTE bmBitsPixel = 1;
  void* bmBits = nullptr;
};

HGDIOBJ GetStockObject(int object);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                 BYTE underline, BYTE strike_out, BYTE char_set, BYTE out_precision, BYTE clip_precision,
                 BYTE quality, BYTE pitch_and_family, const char* face);
HFONT CreateFontIndirect(const LOGFONT* font);
// Returns the object it replaces in the context, or 0 for an unknown context or object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects are never deleted; returns FALSE for them and for unknown handles.
BOOL DeleteObject(HGDIOBJ object);
// For a bitmap fills a BITMAP (bmBits is nullptr); for a font a LOGFONT. Returns the bytes
// written, 0 for an unknown handle.
int GetObject(HGDIOBJ object, int size, void* buffer);

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
// Copies at most `count` bytes of the bitmap's bits; returns the number copied.
LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits);

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
// HORZRES, VERTRES, LOGPIXELSX, LOGPIXELSY of the context's device; 0 for others.
int GetDeviceCaps(HDC dc, int index);
// Width in the low word, height in the high word.
DWORD GetTextExtent(HDC dc, const char* text, int count);
BOOL TextOut(HDC dc, int x, int y, const char* text, int count);
int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT format);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);

namespace platform::gdi {

class Surface;

// Where a device context draws. The screen's contexts draw into a surface; a printer context
// (elsewhere) brings its own canvas.
class Canvas {
 public:
  virtual ~Canvas() = default;
  // `column` and `row` are cells of the canvas. `style` is a set of kCell* bits.
  virtual void PutChar(int column, int row, char ch, uint8_t style, COLORREF foreground, COLORREF background,
                       bool opaque) = 0;
  virtual void FillCell(int column, int row, COLORREF color) = 0;
  virtual int Columns() const = 0;
  virtual int Rows() const = 0;
};

// A context over `canvas` whose logical origin is at pixel `origin` of the canvas and which
// draws only inside `clip` (canvas pixels). Returns 0 when no handle is left.
HDC CreateCanvasDC(Canvas* canvas, POINT origin, RECT clip);
void DeleteCanvasDC(HDC dc);
// A canvas that draws into a surface; owned by the caller.
Canvas* NewSurfaceCanvas(Surface* surface);

// A device that is not a canvas of cells (the printer): it measures its own font and places
// text by its own pixels.
class Device {
 public:
  virtual ~Device() = default;
  virtual void Metrics(TEXTMETRIC* metrics) = 0;
  virtual int Caps(int index) = 0;
  virtual BOOL Text(int x, int y, const char* text, int count) = 0;
};
// A context over `device` (owned by the caller). Returns 0 when no handle is left.
HDC CreateDeviceContext(Device* device);
void DeleteDeviceContext(HDC dc);
// The device of a context made by CreateDeviceContext, else nullptr.
Device* DeviceOf(HDC dc);

// The colour of a brush; `valid` is false for the null brush and unknown handles.
COLORREF BrushColor(HBRUSH brush, bool* valid);
size_t LiveObjectCount();

}  // namespace platform::gdi
