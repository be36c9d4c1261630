// The message text of a large message next to the plainest copy of the same body into a new
// block: building the text must stay a single pass over its parts, at every size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "mailbox/message_record.h"
#include "mailbox/message_text.h"
#include "compose/outgoing_message.h"
#include "shell/block_memory.h"

namespace {

HGLOBAL Text(const std::string& text) { return NewTextBlock(text.c_str()); }

void MessageOf(MessageRecord* record, size_t body_size) {
  InitMessageRecord(record);
  std::strcpy(record->to_name, "BOB");
  std::strcpy(record->from_name, "ALICE");
  std::strcpy(record->subject, "lunch");
  record->to_list = Text("BOB,HUB:(CAROL,DAVE)");
  record->trail = Text(std::string(3 * kTrailLineSize, ' '));
  record->body = Text(std::string(body_size, 'x'));
  record->cc_list = Text("ERIC");
}

void BM_BuildMessageText(benchmark::State& state) {
  MessageRecord record;
  MessageOf(&record, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    HGLOBAL text = BuildMessageText(&record);
    benchmark::DoNotOptimize(text);
    FreeBlock(&text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  ReleaseMessageRecord(&record);
}

// Baseline: the body alone copied into a new block of its size.
void BM_CopyBody(benchmark::State& state) {
  MessageRecord record;
  MessageOf(&record, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    const DWORD size = GlobalSize(record.body);
    HGLOBAL copy = AllocBlock(size);
    std::memcpy(LockBlock(copy), LockBlock(record.body), size);
    UnlockBlock(record.body);
    UnlockBlock(copy);
    benchmark::DoNotOptimize(copy);
    FreeBlock(&copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  ReleaseMessageRecord(&record);
}

BENCHMARK(BM_BuildMessageText)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_CopyBody)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace
