// Painting: update flags, device contexts over the top-level surfaces, frames and menu bars,
// and the composition of the screen that the display back end shows.
#include <algorithm>
#include <map>
#include <memory>

#include "platform/gdi/gdi.h"
#include "platform/user/display.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// Used while no back end is set, so callers of CurrentDisplay need no null check: layout gets a
// screen of 80 by 25 cells and output goes nowhere.
class NullDisplay : public DisplayBackend {
 public:
  int Columns() override { return 80; }
  int Rows() override { return 25; }
  bool MousePresent() override { return true; }
  void Present(const gdi::Surface&, const DisplayState&) override {}
  void Beep(UINT) override {}
};

struct State {
  NullDisplay null_display;
  // Not owned: whoever sets it must keep it alive until another is set. Null selects null_display.
  DisplayBackend* display = nullptr;
  gdi::Surface screen;
  bool screen_dirty = true;
  // Owns the canvas behind each device context from ContextFor until ReleaseDC removes it.
  std::map<HDC, std::unique_ptr<gdi::Canvas>> canvases;
  // What was last presented, so that RefreshScreen can tell whether anything has changed.
  DisplayState shown;
};

State& Painting() {
  static State state;
  return state;
}

// Rectangles that do not meet give an empty one, never a negative size: 0 to 10 with 20 to 30
// first gives left 20 and right 10, then right is raised to 20.
RECT Intersect(RECT a, RECT b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// The client area of `window` clipped by the client areas of its ancestors.
RECT VisibleClient(HWND window) {
  RECT r = ClientOnSurface(window);
  Window* w = FindWindowRecord(window);
  while (w != nullptr && w->parent != 0) {
    r = Intersect(r, ClientOnSurface(w->parent));
    w = FindWindowRecord(w->parent);
  }
  return r;
}

// Makes a context that draws on the surface of the top-level window, which its children share. For
// a client context, origin and clip keep a child inside its own area; `whole_window` opens the
// entire surface with the origin at its corner. Returns 0 if there is no surface.
HDC ContextFor(HWND window, bool whole_window) {
  Window* top = FindWindowRecord(TopLevelOf(window));
  if (top == nullptr || !top->surface) return 0;
  auto canvas = std::unique_ptr<gdi::Canvas>(gdi::NewSurfaceCanvas(top->surface.get()));
  RECT clip = whole_window ? RECT{0, 0, static_cast<int16_t>(top->rect.right - top->rect.left),
                                  static_cast<int16_t>(top->rect.bottom - top->rect.top)}
                           : VisibleClient(window);
  RECT client = ClientOnSurface(window);
  POINT origin = whole_window ? POINT{} : POINT{client.left, client.top};
  HDC dc = gdi::CreateCanvasDC(canvas.get(), origin, clip);
  // The context draws through the canvas, so the canvas is stored for as long as the context
  // lives. If none was created, the canvas is freed on return.
  if (dc != 0) Painting().canvases.emplace(dc, std::move(canvas));
  return dc;
}

void PutText(gdi::Surface& s, int column, int row, const std::string& text, uint8_t style = 0) {
  for (size_t i = 0; i < text.size(); ++i) {
    gdi::Cell* c = s.At(column + static_cast<int>(i), row);
    // Characters that fall off the surface are skipped one by one, so text may start left of it or
    // run past its end.
    if (c == nullptr) continue;
    c->ch = text[i];
    c->style = style;
  }
}

void DrawFrame(Window& w) {
  gdi::Surface& s = *w.surface;
  RECT insets = NonClientInsets(w);
  int columns = s.columns();
  int rows = s.rows();
  // A left inset means the window has a border. The size test matters because the cells are
  // written without a null check and the corners must exist.
  if (insets.left > 0 && columns >= 2 && rows >= 2) {
    auto glyph = [&](int x, int y, gdi::Glyph shape) {
      *s.At(x, y) = gdi::Cell{static_cast<char>(shape), gdi::kCellGlyph, 0x000000, 0xFFFFFF};
    };
    for (int x = 1; x < columns - 1; ++x) {
      glyph(x, 0, gdi::kGlyphHorizontal);
      glyph(x, rows - 1, gdi::kGlyphHorizontal);
    }
    for (int y = 1; y < rows - 1; ++y) {
      glyph(0, y, gdi::kGlyphVertical);
      glyph(columns - 1, y, gdi::kGlyphVertical);
    }
    glyph(0, 0, gdi::kGlyphTopLeft);
    glyph(columns - 1, 0, gdi::kGlyphTopRight);
    glyph(0, rows - 1, gdi::kGlyphBottomLeft);
    glyph(columns - 1, rows - 1, gdi::kGlyphBottomRight);
    // WS_CAPTION consists of two bits, one of them WS_BORDER, so the whole mask is compared; a
    // plain test would take a bordered window for one with a caption.
    if ((w.style & WS_CAPTION) == WS_CAPTION && !w.text.empty()) {
      std::string caption = " " + w.text + " ";
      // Two columns stay free for the corners. In a frame of 20 columns, "Owner" with its spaces
      // takes 7 and starts at column (20 - 7) / 2 = 6.
      if (static_cast<int>(caption.size()) > columns - 2) caption.resize(std::max(columns - 2, 0));
      int at = (columns - static_cast<int>(caption.size())) / 2;
      PutText(s, at, 0, caption, GetActiveWindow() == w.handle ? gdi::kCellReverse : 0);
    }
    // Drawn after the caption, so a long caption is overwritten here and the box stays visible.
    if (w.style & WS_SYSMENU) PutText(s, 1, 0, "[-]");
  }
  if (w.menu != 0) {
    // The menu bar takes the last row of the top inset, directly above the client area.
    int row = insets.top / gdi::kCellHeight - 1;
    int left = insets.left / gdi::kCellWidth;
    PaintMenuBar(s, w.handle, w.menu, left, row, std::max(columns - 2 * left, 0));
  }
  w.frame_dirty = false;
}

}  // namespace

void SetDisplay(DisplayBackend* display) {
  Painting().display = display;
  // Forces a full picture on the new display even though no window has changed.
  Painting().screen_dirty = true;
}

DisplayBackend& CurrentDisplay() {
  return Painting().display != nullptr ? *Painting().display : Painting().null_display;
}

const gdi::Surface& ScreenModel() { return Painting().screen; }

// Fits the windows to a new display size: those without an owner that are not dialogs are
// stretched over the whole display. Each handle is looked up again in turn, so one destroyed along
// the way is skipped.
void DeliverResize() {
  int width = CurrentDisplay().Columns() * gdi::kCellWidth;
  int height = CurrentDisplay().Rows() * gdi::kCellHeight;
  std::vector<HWND> tops = TopLevelWindows();
  for (HWND top : tops) {
    Window* w = FindWindowRecord(top);
    if (w != nullptr && w->owner == 0 && !w->dialog) MoveWindow(top, 0, 0, width, height, TRUE);
  }
  // Then the dialogs, from the bottom up, so that an owner has its new place before the
  // dialogs it owns are centred over it.
  for (HWND top : tops) PlaceDialogAgain(top);
  ScreenChanged();
}

// Marks the window and its descendants for painting; nothing is drawn yet. A request to erase is
// kept until the window is painted, even if a later call does not ask for it. Frames belong to
// top-level windows, so only those get frame_dirty.
void MarkForPaint(HWND window, bool erase) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return;
  w->needs_paint = true;
  w->needs_erase = w->needs_erase || erase;
  if (w->parent == 0) w->frame_dirty = true;
  for (HWND child : w->children) MarkForPaint(child, erase);
  Painting().screen_dirty = true;
}

void ScreenChanged() { Painting().screen_dirty = true; }

// Redraws dirty frames, then builds the screen from the window surfaces and hands it to the
// display. If neither the picture nor the compared state has changed, it returns before composing,
// so calling it from each idle pass is cheap.
void RefreshScreen() {
  State& p = Painting();
  DisplayState state;
  // ShowCursor returns the count after its change. Raising it and subtracting one reads the
  // current count, and the second call puts it back.
  state.cursor_shown = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  HCURSOR cursor = GetCursor();
  state.cursor = cursor == LoadCursor(0, IDC_WAIT)    ? CursorShape::kHourglass
                 : cursor == LoadCursor(0, IDC_IBEAM) ? CursorShape::kIBeam
                                                      : CursorShape::kArrow;
  GetCursorPos(&state.cursor_position);
  state.focus = GetFocus();
  state.caret_shown = CaretOnScreen(&state.caret);
  // The mouse position is left out of the comparison, so moving the mouse does not by itself cause
  // a new picture.
  bool state_changed = state.cursor != p.shown.cursor || state.cursor_shown != p.shown.cursor_shown ||
                       state.focus != p.shown.focus || state.caret_shown != p.shown.caret_shown ||
                       state.caret.x != p.shown.caret.x || state.caret.y != p.shown.caret.y;
  for (HWND top : TopLevelWindows()) {
    Window* w = FindWindowRecord(top);
    // A hidden window keeps its dirty flag, so its frame is drawn once it becomes visible.
    if (w != nullptr && w->frame_dirty && (w->style & WS_VISIBLE)) {
      DrawFrame(*w);
      p.screen_dirty = true;
    }
  }
  if (!p.screen_dirty && !state_changed) return;
  int columns = CurrentDisplay().Columns();
  int rows = CurrentDisplay().Rows();
  if (p.screen.columns() != columns || p.screen.rows() != rows) p.screen.Resize(columns, rows);
  p.screen.Clear(gdi::Cell{' ', 0, 0xFFFFFF, 0x000000});
  // Windows come from the bottom up, so each one covers those below it; an open menu goes on last,
  // above them all.
  for (HWND top : TopLevelWindows()) {
    Window* w = FindWindowRecord(top);
    if (w == nullptr || !(w->style & WS_VISIBLE) || !w->surface) continue;
    p.screen.Blit(*w->surface, w->rect.left / gdi::kCellWidth, w->rect.top / gdi::kCellHeight);
  }
  DrawOpenMenu(p.screen);
  p.screen_dirty = false;
  p.shown = state;
  CurrentDisplay().Present(p.screen, state);
}

}  // namespace platform::user

using namespace platform::user;

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr || paint == nullptr) return 0;
  // The flags are read and cleared before anything is drawn, so an invalidation made during
  // painting is not lost but leads to another WM_PAINT.
  bool erase = w->needs_erase;
  w->needs_paint = false;
  w->needs_erase = false;
  ++w->paint_count;
  *paint = PAINTSTRUCT{};
  paint->hdc = ContextFor(window, false);
  GetClientRect(window, &paint->rcPaint);
  // fErase becomes TRUE when the window did not erase its background, which leaves that to the
  // code that is painting.
  if (erase && paint->hdc != 0)
    paint->fErase = SendMessage(window, WM_ERASEBKGND, paint->hdc, 0) ? FALSE : TRUE;
  ScreenChanged();
  return paint->hdc;
}

// Releasing fails for a context that is not on record, so a repeated EndPaint stops here and does
// not mark the children again.
void EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr || !ReleaseDC(window, paint->hdc)) return;
  // A window paints over the places of its children, and a child may have been painted before
  // it: the children paint again after it, so they always show over their parent.
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return;
  for (HWND child : w->children) MarkForPaint(child, true);
}

int ReleaseDC(HWND, HDC dc) {
  auto found = Painting().canvases.find(dc);
  if (found == Painting().canvases.end()) return 0;
  // The context goes first, because it still refers to the canvas that the next line destroys.
  platform::gdi::DeleteCanvasDC(dc);
  Painting().canvases.erase(found);
  return 1;
}

// The rectangle is ignored and the whole window is marked, with its children. Window 0 marks the
// top-level windows and everything in them.
void InvalidateRect(HWND window, const RECT*, BOOL erase) {
  if (window == 0) {
    for (HWND top : TopLevelWindows()) MarkForPaint(top, erase);
    return;
  }
  MarkForPaint(window, erase);
}

// Paints at once by sending WM_PAINT, ahead of anything queued. The flags are cleared afterwards,
// so a procedure that skips BeginPaint is not asked again by the queue; the window is looked up
// anew because painting may have destroyed it.
void UpdateWindow(HWND window) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr || !w->needs_paint || !w->redraw || !IsWindowVisible(window)) return;
  SendMessage(window, WM_PAINT, 0, 0);
  w = FindWindowRecord(window);
  if (w != nullptr) w->needs_paint = w->needs_erase = false;
}
