/*
 * Turns a setting's text into a sink in two steps: the text is parsed to a choice, and the choice
 * is built into a sink that the caller owns. A named choice gives that sink or null, with no
 * substitute. Only the automatic choice tries one sink after another, and the environment path
 * falls back on it when the first attempt gives null.
 */
#include "platform/sound/sound_sink.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sound/alsa_sink.h"
#include "platform/sound/bell_sink.h"
#include "platform/sound/console_sink.h"
#include "platform/sound/recording_sink.h"

namespace platform::sound {
namespace {

class SilentSink : public SoundSink {
 public:
  void Tone(double) override {}
  void Silence() override {}
};

// Folds only the ASCII capitals of `value`, so `word` has to be lower case: "Bell" matches "bell",
// but a `word` of "Bell" would match nothing.
bool SameLetters(std::string_view value, std::string_view word) {
  if (value.size() != word.size()) return false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

SoundChoice ParseSoundChoice(std::string_view value) {
  if (value.empty() || SameLetters(value, "auto")) return SoundChoice::automatic;
  if (SameLetters(value, "alsa")) return SoundChoice::alsa;
  if (SameLetters(value, "console")) return SoundChoice::console;
  if (SameLetters(value, "bell")) return SoundChoice::bell;
  if (SameLetters(value, "none")) return SoundChoice::none;
  if (SameLetters(value, "record")) return SoundChoice::record;
  return SoundChoice::invalid;
}

std::unique_ptr<SoundSink> CreateSilentSink() { return std::make_unique<SilentSink>(); }

std::unique_ptr<SoundSink> CreateSoundSink(SoundChoice choice) {
  switch (choice) {
    case SoundChoice::alsa:
      return CreateAlsaSink();
    case SoundChoice::console:
      return CreateConsoleSink(STDOUT_FILENO);
    case SoundChoice::bell:
      return std::make_unique<BellSink>();
    case SoundChoice::none:
      return CreateSilentSink();
    case SoundChoice::record:
      return std::make_unique<RecordingSink>();
    case SoundChoice::invalid:
      return nullptr;
    case SoundChoice::automatic:
      // Automatic alone leaves the switch, for the attempts below.
      break;
  }
  if (auto sink = CreateAlsaSink()) return sink;
  if (auto sink = CreateConsoleSink(STDOUT_FILENO)) return sink;
  // A bell only where a person may hear it: not into a pipe or a log file.
  if (isatty(STDOUT_FILENO)) return std::make_unique<BellSink>();
  return CreateSilentSink();
}

std::unique_ptr<SoundSink> CreateSoundSinkFromEnvironment() {
  const char* value = std::getenv("TALVO_SOUND");
  // An unset variable reads as a null pointer, from which no string_view may be built; the empty
  // text stands in and parses as automatic.
  auto sink = CreateSoundSink(ParseSoundChoice(value ? value : ""));
  // The conditional expression would otherwise copy `sink`, which a unique_ptr forbids, hence the
  // move.
  return sink ? std::move(sink) : CreateSoundSink(SoundChoice::automatic);
}

}  // namespace platform::sound
