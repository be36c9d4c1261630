#include "platform/sound/alsa_sink.h"

#include <alsa/asoundlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/square_wave.h"

namespace platform::sound {
namespace {

constexpr unsigned kSampleRate = 48000;
constexpr unsigned kLatencyMicroseconds = 40000;
constexpr size_t kPeriodFrames = kSampleRate / 100;  // 10 ms
constexpr int16_t kAmplitude = 6000;                 // a quarter of full scale: a beep, not a blast

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink : public SoundSink {
 public:
  explicit AlsaSink(snd_pcm_t* pcm) : pcm_(pcm), worker_([this] { Run(); }) {}

  ~AlsaSink() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    worker_.join();
    snd_pcm_close(pcm_);
  }

  void Tone(double frequency_hz) override { SetFrequency(frequency_hz); }
  void Silence() override { SetFrequency(0); }

 private:
  void SetFrequency(double frequency_hz) {
    {
      std::lock_guard lock(mutex_);
      frequency_ = frequency_hz > 0 ? frequency_hz : 0;
    }
    wake_.notify_one();
  }

  void Run() {
    std::vector<int16_t> period(kPeriodFrames);
    double phase = 0;
    bool playing = false;
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (frequency_ == 0 || broken_) {
        if (playing) {
          snd_pcm_drop(pcm_);  // stop at once rather than play out the buffer
          playing = false;
        }
        wake_.wait(lock, [this] { return stop_ || (frequency_ > 0 && !broken_); });
        continue;
      }
      double frequency = frequency_;
      lock.unlock();
      if (!playing) {
        snd_pcm_prepare(pcm_);
        playing = true;
      }
      FillSquareWave(period.data(), period.size(), kSampleRate, frequency, kAmplitude, &phase);
      snd_pcm_sframes_t written = snd_pcm_writei(pcm_, period.data(), period.size());
      if (written < 0) written = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
      lock.lock();
      if (written < 0) broken_ = true;  // the device went away: stay silent from now on
    }
    if (playing) snd_pcm_drop(pcm_);
  }

  snd_pcm_t* pcm_;
  std::mutex mutex_;
  std::condition_variable wake_;
  double frequency_ = 0;
  bool stop_ = false;
  bool broken_ = false;
  std::thread worker_;  // last: it starts once everything above is in place
};

}  // namespace

std::unique_ptr<SoundSink> CreateAlsaSink(const char* device) {
  snd_lib_error_set_handler(QuietAlsaErrors);
  snd_pcm_t* pcm = nullptr;
  // Opened without blocking, so a device held by another program makes us give up, not wait.
  if (snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                         kLatencyMicroseconds) < 0 ||
      snd_pcm_nonblock(pcm, 0) < 0) {  // the worker thread may block; the caller never does
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<AlsaSink>(pcm);
}

}  // namespace platform::sound
