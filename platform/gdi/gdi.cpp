/*
 * Keeps drawing objects and contexts in tables behind 16-bit handles and draws text and fills onto
 * a grid of character cells. A context leads either to a Device, which receives text, metrics and
 * capability queries itself, or to a Canvas, for which pixel positions are shifted by the origin,
 * clipped and rounded to cells here. Contexts store the handles of their selected objects, not
 * pointers, and look them up when drawing. The stock objects must exist before a context is made,
 * so CreateCanvasDC calls MakeStock first.
 */
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/surface.h"

namespace platform::gdi {
namespace {

enum class Kind { kBrush, kPen, kFont, kBitmap };

// One structure serves all kinds, and `kind` decides which fields mean anything: color for brushes
// and pens, font for fonts, bitmap and bits for bitmaps. Code must check `kind` before it reads
// the others.
struct Object {
  Kind kind;
  bool stock = false;
  COLORREF color = 0;
  bool null_brush = false;
  LOGFONT font;
  BITMAP bitmap;
  // The object's own copy of the pixels, padded lines included; its size is the limit for
  // GetBitmapBits and SetBitmapBits.
  std::vector<uint8_t> bits;
};

// Canvas and device are borrowed: erasing a context deletes neither. The origin is added to the
// caller's coordinates, while the clip is already in canvas pixels and is not shifted.
struct Context {
  Canvas* canvas = nullptr;
  Device* device = nullptr;
  POINT origin;
  RECT clip;
  HFONT font = 0;
  HBRUSH brush = 0;
  HGDIOBJ pen = 0;
  HBITMAP bitmap = 0;
  COLORREF text_color = 0x000000;
  COLORREF background_color = 0xFFFFFF;
  int background_mode = OPAQUE;
};

// Handles of objects and contexts share one 16-bit space; stock objects come first.
constexpr HANDLE kFirstHandle = 0x0100;
constexpr HANDLE kLastHandle = 0xFFF0;

// Map entries keep their address while others come and go, so a pointer from FindObject or
// FindContext holds until that very entry is erased.
struct Tables {
  std::map<HANDLE, Object> objects;
  std::map<HANDLE, Context> contexts;
  std::map<int, HANDLE> stock;
  HANDLE next = kFirstHandle;
};

Tables& State() {
  static Tables tables;
  return tables;
}

// Looks through the whole range once, starting after the last handle given, so a freed number is
// not reused at once. The number is not reserved: the caller must insert its entry before asking
// again. Returns 0 when all are taken.
HANDLE NewHandle() {
  Tables& t = State();
  for (int tries = 0; tries <= kLastHandle - kFirstHandle; ++tries) {
    HANDLE h = t.next;
    t.next = (t.next >= kLastHandle) ? kFirstHandle : static_cast<HANDLE>(t.next + 1);
    if (!t.objects.count(h) && !t.contexts.count(h)) return h;
  }
  return 0;
}

Object* FindObject(HANDLE h) {
  auto found = State().objects.find(h);
  return found == State().objects.end() ? nullptr : &found->second;
}

Context* FindContext(HDC dc) {
  auto found = State().contexts.find(dc);
  return found == State().contexts.end() ? nullptr : &found->second;
}

// Returns 0 when the handles have run out, and the object is then dropped.
HANDLE AddObject(Object object) {
  HANDLE h = NewHandle();
  if (h != 0) State().objects.emplace(h, std::move(object));
  return h;
}

// Rounds down for negative values too, where plain division rounds towards zero. With divisor 8,
// -1 gives -1 and -9 gives -2, so pixels left of the origin do not land in cell 0. The divisor
// must be positive.
int FloorDiv(int value, int divisor) {
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// The cells a pixel rectangle covers: from the cell of its first pixel to that of its last.
struct CellRange {
  int left, top, right, bottom;  // inclusive-exclusive
};

// With cells 8 wide, pixels 5 up to 17 give left 0 and right 3, that is cells 0, 1 and 2.
CellRange CellsOf(int left, int top, int right, int bottom) {
  CellRange r{FloorDiv(left, kCellWidth), FloorDiv(top, kCellHeight), FloorDiv(right - 1, kCellWidth) + 1,
              FloorDiv(bottom - 1, kCellHeight) + 1};
  // An empty rectangle can still yield a cell: left and right both 5 would give 0 up to 1.
  if (right <= left) r.right = r.left;
  if (bottom <= top) r.bottom = r.top;
  return r;
}

bool InRange(const CellRange& r, int column, int row) {
  return column >= r.left && column < r.right && row >= r.top && row < r.bottom;
}

// A font deleted while still selected is simply not found, and the text is drawn plain.
uint8_t StyleOf(HFONT font) {
  Object* f = FindObject(font);
  if (f == nullptr || f->kind != Kind::kFont) return 0;
  uint8_t style = 0;
  if (f->font.lfWeight >= FW_BOLD) style |= kCellBold;
  if (f->font.lfUnderline) style |= kCellUnderline;
  return style;
}

// Writes to a surface that it does not own, which must outlive it. Positions for which the surface
// has no cell are ignored.
class SurfaceCanvas : public Canvas {
 public:
  explicit SurfaceCanvas(Surface* surface) : surface_(surface) {}
  void PutChar(int column, int row, char ch, uint8_t style, COLORREF foreground, COLORREF background,
               bool opaque) override {
    Cell* cell = surface_->At(column, row);
    if (cell == nullptr) return;
    cell->ch = ch;
    cell->style = style;
    cell->foreground = foreground;
    // Transparent text keeps the colour that an earlier fill left in the cell.
    if (opaque) cell->background = background;
  }
  void FillCell(int column, int row, COLORREF color) override {
    Cell* cell = surface_->At(column, row);
    if (cell == nullptr) return;
    // Blanking the character makes a fill erase old text; the foreground stays, as a space does
    // not show it.
    cell->ch = ' ';
    cell->style = 0;
    cell->background = color;
  }
  int Columns() const override { return surface_->columns(); }
  int Rows() const override { return surface_->rows(); }

 private:
  Surface* surface_;
};

// Does its work once; later calls return at the first test. Functions that need stock handles call
// it themselves, so there is no separate start-up step.
void MakeStock() {
  Tables& t = State();
  if (!t.stock.empty()) return;
  auto add = [&](int id, Object o) {
    o.stock = true;
    t.stock[id] = AddObject(std::move(o));
  };
  const COLORREF brushes[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                              RGB(0, 0, 0)};
  // The place in the array is the stock number, so the order of the colours matters.
  for (int i = 0; i < 5; ++i) add(i, Object{Kind::kBrush, true, brushes[i]});
  Object null_brush{Kind::kBrush, true, 0};
  null_brush.null_brush = true;
  add(NULL_BRUSH, null_brush);
  add(WHITE_PEN, Object{Kind::kPen, true, RGB(255, 255, 255)});
  add(BLACK_PEN, Object{Kind::kPen, true, 0});
  add(NULL_PEN, Object{Kind::kPen, true, 0});
  // Each number gets a handle of its own, but the fonts are alike because text is drawn in cells
  // of one size.
  for (int id : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                 SYSTEM_FIXED_FONT}) {
    Object font{Kind::kFont, true};
    font.font.lfHeight = kCellHeight;
    font.font.lfWidth = kCellWidth;
    font.font.lfWeight = FW_NORMAL;
    font.font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::strcpy(font.font.lfFaceName, "System");
    add(id, font);
  }
}

}  // namespace

// The canvas stays the caller's and must live as long as the context draws on it. Returns 0 when
// no handle is free.
HDC CreateCanvasDC(Canvas* canvas, POINT origin, RECT clip) {
  MakeStock();
  HANDLE h = NewHandle();
  if (h == 0) return 0;
  Context c;
  c.canvas = canvas;
  c.origin = origin;
  c.clip = clip;
  c.font = State().stock[SYSTEM_FONT];
  c.brush = State().stock[WHITE_BRUSH];
  c.pen = State().stock[BLACK_PEN];
  State().contexts.emplace(h, c);
  return h;
}

void DeleteCanvasDC(HDC dc) { State().contexts.erase(dc); }

// The context has no canvas and an empty clip: text goes to the device, while FillRect reports
// success without painting.
HDC CreateDeviceContext(Device* device) {
  HDC dc = CreateCanvasDC(nullptr, POINT{0, 0}, RECT{0, 0, 0, 0});
  if (dc != 0) State().contexts[dc].device = device;
  return dc;
}

void DeleteDeviceContext(HDC dc) { State().contexts.erase(dc); }

// Null means either an unknown handle or a context that draws on a canvas.
Device* DeviceOf(HDC dc) {
  Context* c = FindContext(dc);
  return c == nullptr ? nullptr : c->device;
}

// Nothing here keeps the new canvas, so deleting it is up to the caller.
Canvas* NewSurfaceCanvas(Surface* surface) { return new SurfaceCanvas(surface); }

// Black is 0 as well, so only `valid` tells a black brush from a null brush, a wrong kind or an
// unknown handle.
COLORREF BrushColor(HBRUSH brush, bool* valid) {
  MakeStock();
  Object* o = FindObject(brush);
  bool ok = o != nullptr && o->kind == Kind::kBrush && !o->null_brush;
  if (valid != nullptr) *valid = ok;
  return ok ? o->color : 0;
}

size_t LiveObjectCount() {
  size_t count = 0;
  for (auto& [h, o] : State().objects) count += o.stock ? 0 : 1;
  return count;
}

}  // namespace platform::gdi

using namespace platform::gdi;

HGDIOBJ GetStockObject(int object) {
  MakeStock();
  auto found = State().stock.find(object);
  return found == State().stock.end() ? 0 : found->second;
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                 BYTE underline, BYTE strike_out, BYTE char_set, BYTE out_precision, BYTE clip_precision,
                 BYTE quality, BYTE pitch_and_family, const char* face) {
  LOGFONT f;
  f.lfHeight = static_cast<int16_t>(height);
  f.lfWidth = static_cast<int16_t>(width);
  f.lfEscapement = static_cast<int16_t>(escapement);
  f.lfOrientation = static_cast<int16_t>(orientation);
  f.lfWeight = static_cast<int16_t>(weight);
  f.lfItalic = italic;
  f.lfUnderline = underline;
  f.lfStrikeOut = strike_out;
  f.lfCharSet = char_set;
  f.lfOutPrecision = out_precision;
  f.lfClipPrecision = clip_precision;
  f.lfQuality = quality;
  f.lfPitchAndFamily = pitch_and_family;
  // Copies at most LF_FACESIZE - 1 characters; CreateFontIndirect then sets the closing NUL.
  if (face != nullptr) std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&f);
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (font == nullptr) return 0;
  Object o{Kind::kFont};
  o.font = *font;
  o.font.lfFaceName[LF_FACESIZE - 1] = '\0';
  return AddObject(o);
}

// The object's kind picks the slot, and the handle it held is returned so that the caller can put
// it back. The first bitmap selected returns 0, just as a failure does, because a new context
// holds none.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Context* c = FindContext(dc);
  Object* o = FindObject(object);
  if (c == nullptr || o == nullptr) return 0;
  HGDIOBJ old = 0;
  switch (o->kind) {
    case Kind::kBrush:
      old = c->brush;
      c->brush = object;
      break;
    case Kind::kPen:
      old = c->pen;
      c->pen = object;
      break;
    case Kind::kFont:
      old = c->font;
      c->font = object;
      break;
    case Kind::kBitmap:
      old = c->bitmap;
      c->bitmap = object;
      break;
  }
  return old;
}

// Stock objects are shared by all contexts and stay. Contexts are not searched, so one that has
// the object selected keeps the dead handle.
BOOL DeleteObject(HGDIOBJ object) {
  Object* o = FindObject(object);
  if (o == nullptr || o->stock) return FALSE;
  State().objects.erase(object);
  return TRUE;
}

// Answers for bitmaps and fonts, and only when the whole structure fits; a shorter buffer gets
// nothing and the result is 0.
int GetObject(HGDIOBJ object, int size, void* buffer) {
  Object* o = FindObject(object);
  if (o == nullptr || buffer == nullptr) return 0;
  if (o->kind == Kind::kBitmap && size >= static_cast<int>(sizeof(BITMAP))) {
    BITMAP b = o->bitmap;
    // The pixels are handed out through GetBitmapBits, not through a pointer into the table.
    b.bmBits = nullptr;
    std::memcpy(buffer, &b, sizeof b);
    return sizeof b;
  }
  if (o->kind == Kind::kFont && size >= static_cast<int>(sizeof(LOGFONT))) {
    std::memcpy(buffer, &o->font, sizeof(LOGFONT));
    return sizeof(LOGFONT);
  }
  return 0;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (width < 0 || height < 0 || width > 0x7FFF || height > 0x7FFF || planes == 0 || planes > 8 ||
      bits_per_pixel == 0 || bits_per_pixel > 32)
    return 0;
  Object o{Kind::kBitmap};
  o.bitmap.bmWidth = static_cast<int16_t>(width);
  o.bitmap.bmHeight = static_cast<int16_t>(height);
  // Lines are padded to a whole number of 16-bit words, as the system keeps them.
  int line_bytes = ((width * static_cast<int>(bits_per_pixel) + 15) / 16) * 2;
  o.bitmap.bmWidthBytes = static_cast<int16_t>(line_bytes);
  o.bitmap.bmPlanes = static_cast<BYTE>(planes);
  o.bitmap.bmBitsPixel = static_cast<BYTE>(bits_per_pixel);
  o.bits.assign(static_cast<size_t>(line_bytes) * height * planes, 0);
  // The caller's data must have the same padding and full size: 40 bytes for 17 x 10 pixels with 1
  // plane and 1 bit.
  if (bits != nullptr) std::memcpy(o.bits.data(), bits, o.bits.size());
  return AddObject(std::move(o));
}

LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits) {
  Object* o = FindObject(bitmap);
  if (o == nullptr || o->kind != Kind::kBitmap || bits == nullptr || count <= 0) return 0;
  // Asking for 100 bytes of a 40-byte bitmap copies and returns 40.
  LONG n = std::min<LONG>(count, static_cast<LONG>(o->bits.size()));
  std::memcpy(bits, o->bits.data(), n);
  return n;
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits) {
  Object* o = FindObject(bitmap);
  if (o == nullptr || o->kind != Kind::kBitmap || bits == nullptr) return 0;
  // A short count replaces only the beginning; the remaining bytes keep their values.
  LONG n = static_cast<LONG>(std::min<size_t>(count, o->bits.size()));
  std::memcpy(o->bits.data(), bits, n);
  return n;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
  Context* c = FindContext(dc);
  if (c == nullptr || metrics == nullptr) return FALSE;
  *metrics = TEXTMETRIC{};
  if (c->device != nullptr) {
    c->device->Metrics(metrics);
    return TRUE;
  }
  Object* f = FindObject(c->font);
  metrics->tmHeight = kCellHeight;
  metrics->tmAscent = 13;
  metrics->tmDescent = 3;
  metrics->tmAveCharWidth = kCellWidth;
  metrics->tmMaxCharWidth = kCellWidth;
  // A weight of 0 leaves the choice open, so it is reported as normal.
  metrics->tmWeight = f != nullptr && f->font.lfWeight != 0 ? f->font.lfWeight : FW_NORMAL;
  metrics->tmUnderlined = f != nullptr ? f->font.lfUnderline : 0;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFF;
  metrics->tmDefaultChar = '?';
  metrics->tmBreakChar = ' ';
  metrics->tmPitchAndFamily = FF_MODERN;  // the low bit clear means fixed pitch
  return TRUE;
}

// Each character is one cell wide whatever the font, so the context is not needed. The width is in
// the low word, the height in the high word.
DWORD GetTextExtent(HDC, const char* text, int count) {
  if (text == nullptr || count < 0) count = 0;
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(count * kCellWidth), kCellHeight));
}

int GetDeviceCaps(HDC dc, int index) {
  Context* c = FindContext(dc);
  return c != nullptr && c->device != nullptr ? c->device->Caps(index) : 0;
}

// Clipping works on whole cells: a character is drawn in full if the clip touches its cell. With
// cells 8 wide, x = 5 starts in column 0 and the next characters take columns 1 and 2.
BOOL TextOut(HDC dc, int x, int y, const char* text, int count) {
  Context* c = FindContext(dc);
  if (c == nullptr || text == nullptr) return FALSE;
  if (c->device != nullptr) return c->device->Text(x, y, text, count);
  CellRange clip = CellsOf(c->clip.left, c->clip.top, c->clip.right, c->clip.bottom);
  int row = FloorDiv(c->origin.y + y, kCellHeight);
  uint8_t style = StyleOf(c->font);
  for (int i = 0; i < count; ++i) {
    int column = FloorDiv(c->origin.x + x + i * kCellWidth, kCellWidth);
    if (!InRange(clip, column, row)) continue;
    c->canvas->PutChar(column, row, text[i], style, c->text_color, c->background_color,
                       c->background_mode == OPAQUE);
  }
  return TRUE;
}

// Draws a single line and returns its height. The text may run past the rectangle, as only the
// context's clip limits it.
int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT format) {
  if (text == nullptr || rect == nullptr) return 0;
  if (count < 0) count = static_cast<int>(std::strlen(text));
  std::string shown;
  for (int i = 0; i < count; ++i) {
    if (text[i] == '&' && !(format & DT_NOPREFIX)) {
      // "A&&B" shows "A&B", while "&File" shows "File"; a lone "&" at the end is dropped.
      if (i + 1 < count && text[i + 1] == '&') shown += text[++i];
      continue;
    }
    shown += text[i];
  }
  int width = static_cast<int>(shown.size()) * kCellWidth;
  // Only measures: the rectangle is resized from its top left corner and nothing is drawn.
  if (format & DT_CALCRECT) {
    rect->right = static_cast<int16_t>(rect->left + width);
    rect->bottom = static_cast<int16_t>(rect->top + kCellHeight);
    return kCellHeight;
  }
  int x = rect->left;
  if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - width) / 2;
  // Tested after centring, so right alignment wins when both flags are set.
  if (format & DT_RIGHT) x = rect->right - width;
  int y = rect->top;
  if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - kCellHeight) / 2;
  TextOut(dc, x, y, shown.data(), static_cast<int>(shown.size()));
  return kCellHeight;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Context* c = FindContext(dc);
  bool valid = false;
  COLORREF color = BrushColor(brush, &valid);
  if (c == nullptr || rect == nullptr) return 0;
  // A null or invalid brush paints nothing, yet the call counts as done.
  if (!valid || c->canvas == nullptr) return 1;
  // The origin is added before comparing, since the clip is in canvas pixels. If the two do not
  // overlap, CellsOf returns an empty range and the loops do not run.
  int left = std::max<int>(c->origin.x + rect->left, c->clip.left);
  int top = std::max<int>(c->origin.y + rect->top, c->clip.top);
  int right = std::min<int>(c->origin.x + rect->right, c->clip.right);
  int bottom = std::min<int>(c->origin.y + rect->bottom, c->clip.bottom);
  CellRange cells = CellsOf(left, top, right, bottom);
  for (int row = cells.top; row < cells.bottom; ++row)
    for (int column = cells.left; column < cells.right; ++column) c->canvas->FillCell(column, row, color);
  return 1;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  Context* c = FindContext(dc);
  if (c == nullptr) return 0;
  // The swap leaves the previous colour in `color`, which is then returned.
  std::swap(c->text_color, color);
  return color;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  Context* c = FindContext(dc);
  if (c == nullptr) return 0;
  std::swap(c->background_color, color);
  return color;
}

// TextOut compares with OPAQUE, so any other mode draws without a background.
int SetBkMode(HDC dc, int mode) {
  Context* c = FindContext(dc);
  if (c == nullptr) return 0;
  std::swap(c->background_mode, mode);
  return mode;
}
