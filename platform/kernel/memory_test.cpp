/*
 * Exercises the global memory calls through their handles: growth keeps the contents, locks nest,
 * a freed handle is refused, and requests fail either on demand or because they are too large.
 * Planned failures are state that outlives one call, so the test that asks for them also uses them
 * up.
 */
#include "platform/kernel/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GlobalMemory, BlocksAreZeroFilledAndKeepTheirBytesWhenTheyGrow) {
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, 0);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0);
  std::memcpy(bytes, "0123456789abcdef", 16);
  GlobalUnlock(block);

  // The block is unlocked before it grows because it may move; that is why its address is fetched
  // again afterwards.
  ASSERT_EQ(GlobalReAlloc(block, 4096, GMEM_MOVEABLE), block);
  EXPECT_EQ(GlobalSize(block), 4096u);
  bytes = static_cast<uint8_t*>(GlobalLock(block));
  EXPECT_EQ(std::memcmp(bytes, "0123456789abcdef", 16), 0);
  EXPECT_EQ(bytes[4095], 0);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), 0);
}

TEST(GlobalMemory, LocksNestAndUnknownHandlesFail) {
  HGLOBAL block = GlobalAlloc(GHND, 1);
  GlobalLock(block);
  GlobalLock(block);
  EXPECT_EQ(GlobalUnlock(block), TRUE);   // still locked once
  EXPECT_EQ(GlobalUnlock(block), FALSE);  // now unlocked
  EXPECT_EQ(GlobalFree(block), 0);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_EQ(GlobalSize(block), 0u);
}

TEST(GlobalMemory, PlannedFailuresHitExactlyTheRequestedAllocations) {
  const size_t before = platform::memory::LiveBlockCount();
  // One success, then two failures: `first` is allocated, the next GlobalAlloc and the growing
  // GlobalReAlloc fail, and `third` succeeds again.
  platform::memory::FailAllocationsAfter(1, 2);
  HGLOBAL first = GlobalAlloc(GHND, 8);
  EXPECT_NE(first, 0);
  EXPECT_EQ(GlobalAlloc(GHND, 8), 0);
  EXPECT_EQ(GlobalReAlloc(first, 64, GMEM_MOVEABLE), 0);  // growing counts as an allocation
  EXPECT_EQ(GlobalSize(first), 8u);                         // and leaves the block as it was
  HGLOBAL third = GlobalAlloc(GHND, 8);
  EXPECT_NE(third, 0);
  GlobalFree(first);
  GlobalFree(third);
  EXPECT_EQ(platform::memory::LiveBlockCount(), before);
}

TEST(GlobalMemory, HostileSizesAreRefusedNotAttempted) {
  EXPECT_EQ(GlobalAlloc(GHND, 0xFFFFFFFFu), 0);
  HGLOBAL block = GlobalAlloc(GHND, 4);
  // 0xFFFFFFF0 plus 16 wraps to 0 in 32 bits, so a size check that added before comparing would
  // let it pass.
  EXPECT_EQ(GlobalReAlloc(block, 0xFFFFFFF0u, GMEM_MOVEABLE), 0);
  GlobalFree(block);
}

}  // namespace
