/*
 * Checks drawing through a device context by reading the cells it leaves in a surface. Each test
 * builds a Context over a 20 by 4 cell surface, draws with the GDI calls, then compares row text,
 * colours or style bits. The first covers origin, clip and pixel-to-cell mapping; the second
 * covers fonts, stock objects and centred text.
 */
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/gdi/surface.h"

namespace {

using platform::gdi::Surface;

struct Context {
  Surface surface{20, 4};
  std::unique_ptr<platform::gdi::Canvas> canvas{platform::gdi::NewSurfaceCanvas(&surface)};
  HDC dc;
  Context(POINT origin, RECT clip) { dc = platform::gdi::CreateCanvasDC(canvas.get(), origin, clip); }
  // The context goes first; canvas and surface are destroyed after this body, in reverse order of
  // declaration.
  ~Context() { platform::gdi::DeleteCanvasDC(dc); }
};

TEST(Gdi, PixelsMapToCellsByIntegerDivisionAndDrawingStaysInsideTheClip) {
  Context c(POINT{8, 16}, RECT{8, 16, 96, 48});
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmMaxCharWidth, 8);
  EXPECT_EQ(tm.tmPitchAndFamily & FIXED_PITCH, 0);  // the bit clear means fixed pitch
  // A column header at 9 * w + 5 lands in cell 9 of the client area.
  TextOut(c.dc, 9 * tm.tmAveCharWidth + 5, 1, "From", 4);
  // x is 77, plus the origin 8 gives 85, so cell 10; cells 12 and 13 lie past the clip.
  EXPECT_EQ(c.surface.RowText(1), std::string(10, ' ') + "Fr");  // clipped at pixel 96
  RECT all{0, 16, 80, 32};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.surface.At(1, 2)->background, RGB(0, 0, 0));
  EXPECT_EQ(c.surface.At(0, 2)->background, RGB(255, 255, 255));  // outside the clip
  EXPECT_EQ(LOWORD(GetTextExtent(c.dc, "Subject", 7)), 56);
}

TEST(Gdi, FontsChangeTheCellStyleAndStockObjectsStay) {
  Context c(POINT{0, 0}, RECT{0, 0, 160, 64});
  HFONT bold = CreateFont(18, 8, 0, 0, FW_BOLD, 0, 1, 0, ANSI_CHARSET, 0, 0, PROOF_QUALITY,
                          VARIABLE_PITCH | FF_SWISS, "Helv");
  ASSERT_NE(bold, 0);
  HGDIOBJ old = SelectObject(c.dc, bold);
  EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
  SetBkMode(c.dc, TRANSPARENT);
  TextOut(c.dc, 0, 0, "T", 1);
  EXPECT_EQ(c.surface.At(0, 0)->style, platform::gdi::kCellBold | platform::gdi::kCellUnderline);
  SelectObject(c.dc, old);
  EXPECT_TRUE(DeleteObject(bold));
  EXPECT_FALSE(DeleteObject(bold));
  EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  RECT box{0, 16, 160, 48};
  DrawText(c.dc, "1S-A", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // Four characters take 32 of 160 pixels, so the text starts at pixel 64, cell 8.
  EXPECT_EQ(c.surface.RowText(1), std::string(8, ' ') + "1S-A");
}

}  // namespace
