// The headless display back end: a screen of a fixed size that nobody sees. The screen model
// stays readable (platform::user::ScreenModel) for tests and dumps.
#pragma once

#include "platform/user/display.h"

namespace platform::headless {

class HeadlessDisplay : public user::DisplayBackend {
 public:
  int Columns() override { return columns_; }
  int Rows() override { return rows_; }
  bool MousePresent() override { return mouse_; }
  void Present(const gdi::Surface&, const user::DisplayState&) override { ++presented_; }
  void Beep(UINT) override {}

  void SetSize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
  }
  void SetMousePresent(bool present) { mouse_ = present; }
  int PresentedCount() const { return presented_; }

 private:
  int columns_ = 80;
  int rows_ = 25;
  bool mouse_ = true;
  int presented_ = 0;
};

}  // namespace platform::headless
