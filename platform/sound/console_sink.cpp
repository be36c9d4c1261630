#include "platform/sound/console_sink.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

namespace platform::sound {
namespace {

// The console's tone generator counts the same 1,193,180 Hz clock as the PC's timer.
constexpr double kConsoleClockHz = 1193180.0;

class ConsoleSink : public SoundSink {
 public:
  explicit ConsoleSink(int fd) : fd_(fd) {}
  ~ConsoleSink() override { Silence(); }

  void Tone(double frequency_hz) override {
    if (frequency_hz <= 0) return Silence();
    double count = kConsoleClockHz / frequency_hz;
    if (count < 1) count = 1;
    if (count > 65535) count = 65535;
    ioctl(fd_, KIOCSOUND, static_cast<unsigned long>(count));
  }
  void Silence() override { ioctl(fd_, KIOCSOUND, 0UL); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<SoundSink> CreateConsoleSink(int fd) {
  int mode = 0;
  if (ioctl(fd, KDGETMODE, &mode) != 0) return nullptr;  // not a virtual console
  return std::make_unique<ConsoleSink>(fd);
}

}  // namespace platform::sound
