// Tasks of one desktop in separate processes: the test process is one task, forked children
// are the others.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/message_table.h"
#include "platform/desktop/test_tasks.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "transport/protocol.h"
#include "transport/protocol_rules.h"

namespace platform::desktop {
namespace {

using testing::Channel;
using testing::ChildTask;
using testing::PumpUntil;
using testing::TempDesktop;

// This is WM_USER, the first number Windows leaves to applications. The nested send test also uses
// the number after it.
constexpr UINT kProbe = 0x0400;
// Some commands are window handles. The desktop does not give out handle 0, so such a command
// cannot be mistaken for the stop.
constexpr uint32_t kStop = 0;

// The child's loop: handles the desktop and answers the test's commands until told to stop.
int Serve(Desktop& desktop, Channel& channel, const std::function<void(uint32_t)>& command) {
  // The channel is not among the descriptors the desktop waits on, so the wait is cut to 5 ms and
  // the channel is looked at in between.
  while (true) {
    desktop.WaitAndProcess(5);
    if (!channel.Ready()) continue;
    // Whatever reached the sockets before the command is handled first.
    for (int i = 0; i < 3; ++i) desktop.OnReadable();
    uint32_t value = 0;
    // A failed read ends the loop just as the stop command does, so a child does not linger when
    // the test can no longer be heard.
    if (!channel.Get(&value) || value == kStop) return 0;
    command(value);
  }
}

// Used by the test process and by the children. Without a desktop neither can go on, so a failed
// join ends the whole process with status 77.
std::unique_ptr<Desktop> MustJoin(const TempDesktop& temp) {
  // The rules belong to the process, so each task registers them for itself, and it does so before
  // joining, when no message can have arrived yet.
  RegisterDispatcherMessageRules();
  std::unique_ptr<Desktop> desktop;
  if (Desktop::Join(temp.options(), &desktop) != DESKTOP_OK) std::_Exit(77);
  return desktop;
}

// Returns the block unlocked. It belongs to the caller, who must free it or pass it to something
// that takes it over.
HGLOBAL BlockWith(const void* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GHND, static_cast<DWORD>(size));
  std::memcpy(GlobalLock(block), data, size);
  GlobalUnlock(block);
  return block;
}

// The length is bounded by the size of the block, so data without a terminator is not read past
// its end. A handle that cannot be locked gives a text that no test expects, and the comparison
// fails instead of the process crashing.
std::string BlockText(HGLOBAL block) {
  const char* at = static_cast<const char*>(GlobalLock(block));
  if (at == nullptr) return "<no block>";
  std::string text(at, strnlen(at, GlobalSize(block)));
  GlobalUnlock(block);
  return text;
}

TEST(DesktopTasks, BroadcastReachesTopLevelWindowsOfThreeTasks) {
  TempDesktop temp;
  // The children are started before the test process joins, so they inherit none of its desktop's
  // sockets or locks.
  std::vector<std::unique_ptr<ChildTask>> children;
  for (int i = 0; i < 3; ++i) {
    children.push_back(std::make_unique<ChildTask>([&](Channel& channel) {
      auto desktop = MustJoin(temp);
      HWND top = desktop->AllocateWindow(true);
      HWND inner = desktop->AllocateWindow(false);
      uint32_t sent = 0, posted = 0, inner_count = 0;
      desktop->SetDeliveryHandler([&](const Delivery& delivery) -> LRESULT {
        // A message with other parameters is not counted, so a wParam or lParam changed on the way
        // shows as a missing count. The cast keeps the comparison signed whatever the width of
        // LPARAM.
        if (delivery.message != kProbe || delivery.wparam != 7 || static_cast<LONG>(delivery.lparam) != -9) return 0;
        if (delivery.window == inner) ++inner_count;
        if (delivery.window == top) ++(delivery.posted ? posted : sent);
        return 1;
      });
      // The handle goes out after the handler is set, so the test cannot address the window before
      // its messages can be counted.
      channel.Put(top);
      // Packs three small counts into one number: one send, one post and nothing for the inner
      // window give 1*100 + 1*10 + 0 = 110.
      return Serve(*desktop, channel, [&](uint32_t) { channel.Put(sent * 100 + posted * 10 + inner_count); });
    }));
  }
  std::vector<uint32_t> handles;
  for (auto& child : children) {
    uint32_t handle = 0;
    ASSERT_TRUE(child->channel().Get(&handle));
    handles.push_back(handle);
  }
  auto desktop = MustJoin(temp);
  HWND own = desktop->AllocateWindow(true);
  int own_sent = 0, own_posted = 0;
  desktop->SetDeliveryHandler([&](const Delivery& delivery) -> LRESULT {
    if (delivery.window == own && delivery.message == kProbe) ++(delivery.posted ? own_posted : own_sent);
    return 0;
  });
  // Each handle is live though its window belongs to another process, is not local here, and
  // differs from the one this task was given.
  for (uint32_t handle : handles) {
    EXPECT_TRUE(desktop->IsLiveWindow(static_cast<HWND>(handle)));
    EXPECT_FALSE(desktop->IsLocal(static_cast<HWND>(handle)));
    EXPECT_NE(handle, own);
  }

  EXPECT_EQ(desktop->Broadcast(kProbe, 7, -9, false), DESKTOP_OK);
  EXPECT_EQ(desktop->Broadcast(kProbe, 7, -9, true), DESKTOP_OK);
  // Both counts are checked without pumping: the broadcast passes this task's own windows to the
  // handler before it returns, the posted message included, which is just marked as posted.
  EXPECT_EQ(own_sent, 1);
  EXPECT_EQ(own_posted, 1);
  for (auto& child : children) {
    // Nobody waits for a post to be handled. The child's loop reads its sockets several times
    // before it takes this command, so the posted message is in the count.
    child->channel().Put(1);
    uint32_t counts = 0;
    ASSERT_TRUE(child->channel().Get(&counts));
    EXPECT_EQ(counts, 110u) << "sent*100 + posted*10 + to the inner window";
    child->channel().Put(kStop);
    EXPECT_EQ(child->Wait(), 0);
  }
}

TEST(DesktopTasks, NestedSendIsHandledWhileTheSenderWaits) {
  TempDesktop temp;
  ChildTask child([&](Channel& channel) {
    auto desktop = MustJoin(temp);
    HWND window = desktop->AllocateWindow(true);
    desktop->SetDeliveryHandler([&](const Delivery& delivery) -> LRESULT {
      if (delivery.message != kProbe) return 0;
      // Answer by asking the sender first: it is waiting in its own send.
      LRESULT inner = 0;
      // The wParam carries the window to ask back. If a waiting sender listened for its reply
      // alone, both tasks would now wait for each other for ever. A failure travels back as -1,
      // which the test cannot confuse with the expected 42.
      if (desktop->SendRemote(delivery.wparam, kProbe + 1, window, 0, &inner) != DESKTOP_OK) return -1;
      return inner + 1;
    });
    channel.Put(window);
    return Serve(*desktop, channel, [](uint32_t) {});
  });
  uint32_t server = 0;
  ASSERT_TRUE(child.channel().Get(&server));
  auto desktop = MustJoin(temp);
  HWND own = desktop->AllocateWindow(true);
  int inner_calls = 0;
  desktop->SetDeliveryHandler([&](const Delivery& delivery) -> LRESULT {
    // The inner call must arrive as a send and must name the server's window in wParam. Otherwise
    // the answer is 0, and the outer result becomes 1 instead of 41 + 1 = 42.
    if (delivery.message != kProbe + 1 || delivery.posted || delivery.wparam != server) return 0;
    ++inner_calls;
    return 41;
  });
  // The rounds are repeated so that something left over from the nesting, such as a reply matched
  // with the wrong call, would show in a later round.
  for (int round = 0; round < 3; ++round) {
    LRESULT result = 0;
    EXPECT_EQ(desktop->SendRemote(static_cast<HWND>(server), kProbe, own, 0, &result), DESKTOP_OK);
    EXPECT_EQ(result, 42);
  }
  EXPECT_EQ(inner_calls, 3);
  child.channel().Put(kStop);
  EXPECT_EQ(child.Wait(), 0);
}

// A stand-in for the Dispatcher's side of the shared 178-byte block.
LRESULT DispatcherSide(const Delivery& delivery) {
  // lParam points at this task's copy of the sender's block. What is written here reaches the
  // sender only through the reply, and the handles in it have to be translated between the two
  // tasks.
  auto* block = reinterpret_cast<uint8_t*>(delivery.lparam);
  switch (delivery.wparam) {
    case DCMD_WRITE: {  // the data block arrives under a handle of this task
      HGLOBAL data = bytes::GetU16(block + block::kDataHandle);
      uint16_t count = bytes::GetU16(block + block::kCount);
      const auto* at = static_cast<const uint8_t*>(GlobalLock(data));
      // The size is compared before the contents, so the loop does not read beyond the copy when
      // it came out shorter than the count says.
      bool same = at != nullptr && GlobalSize(data) == count;
      // Checks the sender's pattern, i * 3 cut to a byte: index 100 holds 300 - 256 = 44.
      for (uint16_t i = 0; same && i < count; ++i) same = at[i] == static_cast<uint8_t>(i * 3);
      GlobalUnlock(data);
      bytes::PutU16(block + 2, 0x1234);  // the sender keeps its own handle whatever is left here
      // Three bytes, the two letters and the terminator. The sender finds them in its own block,
      // which shows that the data area comes back even though the handle at offset 2 does not.
      bytes::PutText(block + 6, 3, "OK");
      return same ? count : -1;
    }
    case DCMD_READ: {
      uint16_t wanted = bytes::GetU16(block + block::kCount);
      // Up to 128 bytes the data travels inside the block, from offset 6 on; above that it needs a
      // block of its own, named at offset 2.
      if (wanted <= 128) {
        for (uint16_t i = 0; i < wanted; ++i) block[6 + i] = static_cast<uint8_t>(i + 1);
        bytes::PutU16(block + 2, 0x5555);  // not a handle: must not travel
        return wanted;
      }
      // The new block is left to the desktop, which copies it to the sender and frees this one.
      // The handler therefore must not free it, and the count of live blocks at the end of the
      // test checks that it is gone.
      HGLOBAL data = GlobalAlloc(GHND, wanted);
      auto* at = static_cast<uint8_t*>(GlobalLock(data));
      for (uint16_t i = 0; i < wanted; ++i) at[i] = static_cast<uint8_t>(i * 7);
      GlobalUnlock(data);
      bytes::PutU16(block + 2, data);
      return wanted;
    }
    case DCMD_FIND_ROUTE: {
      const char route[] = "ROUTE-TEXT";
      // Handed over like the data block of a long read: the handler makes it and does not free it.
      bytes::PutU16(block + block::kRouteHandle, BlockWith(route, sizeof route));
      return 0;
    }
    case DCMD_LOGIN:
      bytes::PutText(block + 152, 24, "ALICE");
      bytes::PutText(block, 24, "");
      return 0;
  }
  return -99;
}

TEST(DesktopTasks, DispatcherBlockAndTheBlocksItNamesTravelBothWays) {
  TempDesktop temp;
  ChildTask child([&](Channel& channel) {
    auto desktop = MustJoin(temp);
    HWND window = desktop->AllocateWindow(true);
    // Taken before the first message arrives, so that later differences are blocks left over from
    // handling messages.
    size_t baseline = platform::memory::LiveBlockCount();
    desktop->SetDeliveryHandler([&](const Delivery& delivery) -> LRESULT {
      if (delivery.message != DISPATCHER_MESSAGE || delivery.posted) return 0;
      return DispatcherSide(delivery);
    });
    channel.Put(window);
    return Serve(*desktop, channel, [&](uint32_t value) {
      // Command 1 asks for the number of blocks above the baseline. Other values are the handle of
      // a window to notify.
      if (value == 1) {
        channel.Put(static_cast<uint32_t>(platform::memory::LiveBlockCount() - baseline));
      } else {
        // DNOTE_MAIL_ARRIVED to the window named by the command: the block becomes the client's.
        uint8_t texts[48] = {};
        // Two text fields of 24 bytes each, one after the other, make up the 48 bytes of the
        // block.
        bytes::PutText(texts, 24, "BOB");
        bytes::PutText(texts + 24, 24, "SECOND");
        HGLOBAL block = BlockWith(texts, sizeof texts);
        LRESULT result = 0;
        // Here lParam is the handle itself, not a pointer to a block that contains one. The
        // receiver gets a copy under a handle of its own.
        int status = desktop->SendRemote(static_cast<HWND>(value), DISPATCHER_MESSAGE, DNOTE_MAIL_ARRIVED,
                                         block, &result);
        // Size 0 means that the handle no longer names a block: the desktop freed the sender's
        // copy after handing it over, so this task must not free it again.
        channel.Put(status == DESKTOP_OK && GlobalSize(block) == 0 ? 1 : 0);
      }
    });
  });
  uint32_t dispatcher = 0;
  ASSERT_TRUE(child.channel().Get(&dispatcher));
  auto desktop = MustJoin(temp);
  HWND own = desktop->AllocateWindow(true);
  const HWND target = static_cast<HWND>(dispatcher);
  size_t baseline = platform::memory::LiveBlockCount();
  uint8_t block[DISPATCHER_BLOCK_SIZE] = {};
  LRESULT result = 0;

  // A write of 300 bytes goes in a block of its own; the caller's handle stays at offset 2.
  uint8_t data[300];
  for (int i = 0; i < 300; ++i) data[i] = static_cast<uint8_t>(i * 3);
  HGLOBAL outgoing = BlockWith(data, sizeof data);
  bytes::PutU16(block + 2, outgoing);
  bytes::PutU16(block + block::kCount, 300);
  ASSERT_EQ(
      desktop->SendRemote(target, DISPATCHER_MESSAGE, DCMD_WRITE, reinterpret_cast<LPARAM>(block), &result),
      DESKTOP_OK);
  // The receiver answers 300 just when the size and every byte of its copy were right; a
  // difference would give -1.
  EXPECT_EQ(result, 300);
  // The receiver left 0x1234 at this offset. Had that been copied back, the caller would have lost
  // the handle it still has to free.
  EXPECT_EQ(bytes::GetU16(block + block::kDataHandle), outgoing);
  EXPECT_STREQ(reinterpret_cast<char*>(block + 6), "OK");
  // GlobalFree returns 0 for success, so the block was still the caller's: a write lends its data
  // and does not hand it over.
  EXPECT_EQ(GlobalFree(outgoing), 0);

  // A read of 200 bytes comes back in a block of this task's, named at offset 2.
  bytes::PutU16(block + block::kCount, 200);
  // Offset 2 still holds the handle that was just freed. A read must not try to send that block
  // along; the reply puts the handle of a new one in its place.
  ASSERT_EQ(
      desktop->SendRemote(target, DISPATCHER_MESSAGE, DCMD_READ, reinterpret_cast<LPARAM>(block), &result),
      DESKTOP_OK);
  EXPECT_EQ(result, 200);
  HGLOBAL incoming = bytes::GetU16(block + block::kDataHandle);
  // Stops the test on a wrong size, because the loop below reads 200 bytes through the pointer.
  ASSERT_EQ(GlobalSize(incoming), 200u);
  const auto* at = static_cast<const uint8_t*>(GlobalLock(incoming));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(at[i], static_cast<uint8_t>(i * 7)) << i;
  GlobalUnlock(incoming);
  EXPECT_EQ(GlobalFree(incoming), 0);

  // A read of 100 bytes comes inside the block; offset 2 names nothing.
  bytes::PutU16(block + block::kCount, 100);
  // Offset 2 holds the freed handle of the previous read, and the receiver leaves 0x5555 there.
  // The caller must see neither, or it might free a block that is not its own.
  ASSERT_EQ(
      desktop->SendRemote(target, DISPATCHER_MESSAGE, DCMD_READ, reinterpret_cast<LPARAM>(block), &result),
      DESKTOP_OK);
  EXPECT_EQ(result, 100);
  EXPECT_EQ(bytes::GetU16(block + block::kDataHandle), 0);
  EXPECT_EQ(block[6], 1);
  // The last of the 100 bytes: index 99 lies at offset 6 + 99 = 105 and holds 99 + 1 = 100.
  EXPECT_EQ(block[105], 100);

  // The route text comes back in a block named at offset 176, whatever was there before.
  bytes::PutU16(block + block::kRouteHandle, own);
  ASSERT_EQ(desktop->SendRemote(target, DISPATCHER_MESSAGE, DCMD_FIND_ROUTE, reinterpret_cast<LPARAM>(block),
                                &result),
            DESKTOP_OK);
  // The field held a window handle when the call was made. It now names a block of this task,
  // which the caller reads and frees.
  HGLOBAL route = bytes::GetU16(block + block::kRouteHandle);
  EXPECT_EQ(BlockText(route), "ROUTE-TEXT");
  EXPECT_EQ(GlobalFree(route), 0);

  // Texts written by the receiver come back in the block.
  bytes::PutText(block + 152, 24, "*");
  ASSERT_EQ(
      desktop->SendRemote(target, DISPATCHER_MESSAGE, DCMD_LOGIN, reinterpret_cast<LPARAM>(block), &result),
      DESKTOP_OK);
  // The "*" written before the call is replaced, so the reply's bytes really went into the
  // caller's memory.
  EXPECT_STREQ(reinterpret_cast<char*>(block + 152), "ALICE");
  // The test has freed each block it made or received, so an equal count means that the desktop
  // kept no copies of its own here.
  EXPECT_EQ(platform::memory::LiveBlockCount(), baseline);

  // A mail-arrived notification hands its block to this task.
  std::string first, second;
  HGLOBAL arrived = 0;
  desktop->SetDeliveryHandler([&](const Delivery& delivery) -> LRESULT {
    if (delivery.message != DISPATCHER_MESSAGE || delivery.wparam != DNOTE_MAIL_ARRIVED) return 0;
    // The low word is a handle valid in this task. The notification gives the block away, so the
    // handler reads it, unlocks it and frees it.
    arrived = LOWORD(static_cast<uint32_t>(delivery.lparam));
    const auto* texts = static_cast<const uint8_t*>(GlobalLock(arrived));
    char text[24];
    bytes::GetText(texts, 24, text, sizeof text);
    first = text;
    bytes::GetText(texts + 24, 24, text, sizeof text);
    second = text;
    GlobalUnlock(arrived);
    GlobalFree(arrived);
    return 0;
  });
  child.channel().Put(own);
  // The child's send waits for this task to answer. Reading the channel without pumping would
  // leave both sides waiting, the child for the reply and the test for the child's report.
  EXPECT_TRUE(PumpUntil(*desktop, [&] { return child.channel().Ready(); }));
  uint32_t handed = 0;
  ASSERT_TRUE(child.channel().Get(&handed));
  EXPECT_EQ(handed, 1u) << "the Dispatcher's own block is gone once it was handed over";
  EXPECT_EQ(first, "BOB");
  EXPECT_EQ(second, "SECOND");
  EXPECT_NE(arrived, 0);

  child.channel().Put(1);
  // Starts at a value other than the expected 0, so a report that did not arrive cannot pass for a
  // good one.
  uint32_t leaked = 99;
  ASSERT_TRUE(child.channel().Get(&leaked));
  EXPECT_EQ(leaked, 0u) << "the receiver's copies are freed";
  child.channel().Put(kStop);
  EXPECT_EQ(child.Wait(), 0);
}

TEST(DesktopTasks, CopiesThatCannotBeAllocatedFailTheSendOnEitherSide) {
  TempDesktop temp;
  ChildTask child([&](Channel& channel) {
    auto desktop = MustJoin(temp);
    desktop->SetDeliveryHandler([](const Delivery& delivery) -> LRESULT {
      return delivery.message == DISPATCHER_MESSAGE ? DispatcherSide(delivery) : 0;
    });
    size_t baseline = platform::memory::LiveBlockCount();
    channel.Put(desktop->AllocateWindow(true));
    return Serve(*desktop, channel, [&](uint32_t value) {
      // The failure is armed before the answer goes out, and the test waits for that answer. So
      // the next block to fail in this process is the copy for the message that follows.
      if (value == 1) platform::memory::FailNextAllocations(1);
      channel.Put(static_cast<uint32_t>(platform::memory::LiveBlockCount() - baseline));
    });
  });
  uint32_t dispatcher = 0;
  ASSERT_TRUE(child.channel().Get(&dispatcher));
  auto desktop = MustJoin(temp);
  const HWND target = static_cast<HWND>(dispatcher);
  uint8_t block[DISPATCHER_BLOCK_SIZE] = {};
  uint8_t data[300] = {};
  for (int i = 0; i < 300; ++i) data[i] = static_cast<uint8_t>(i * 3);
  HGLOBAL outgoing = BlockWith(data, sizeof data);
  bytes::PutU16(block + 2, outgoing);
  bytes::PutU16(block + block::kCount, 300);
  uint32_t live = 0;

  // The receiver cannot make its copy: the message is not delivered.
  child.channel().Put(1);
  ASSERT_TRUE(child.channel().Get(&live));
  // A value other than 0, so that the check below proves that the failed send cleared the result.
  LRESULT result = 7;
  EXPECT_EQ(
      desktop->SendRemote(target, DISPATCHER_MESSAGE, DCMD_WRITE, reinterpret_cast<LPARAM>(block), &result),
      DESKTOP_E_MEMORY);
  EXPECT_EQ(result, 0);
  // A failed send leaves the caller's block as it was, which is what allows the same call to be
  // repeated unchanged below.
  EXPECT_EQ(bytes::GetU16(block + block::kDataHandle), outgoing);
  // One allocation was set to fail, so the repeat succeeds. It also shows that the refused message
  // did not break the connection between the tasks.
  EXPECT_EQ(
      desktop->SendRemote(target, DISPATCHER_MESSAGE, DCMD_WRITE, reinterpret_cast<LPARAM>(block), &result),
      DESKTOP_OK);
  EXPECT_EQ(result, 300);
  GlobalFree(outgoing);

  // The sender cannot take the block that comes back: the field names nothing.
  size_t baseline = platform::memory::LiveBlockCount();
  bytes::PutU16(block + block::kCount, 200);
  // This time the failure is armed in the test process. The read sends no data block, so it falls
  // on the copy of the block that comes back.
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(
      desktop->SendRemote(target, DISPATCHER_MESSAGE, DCMD_READ, reinterpret_cast<LPARAM>(block), &result),
      DESKTOP_E_MEMORY);
  // Disarms the failure in case it was not used, so it cannot hit a later allocation that has
  // nothing to do with this test.
  platform::memory::FailNextAllocations(0);
  EXPECT_EQ(result, 0);
  // The field held the freed outgoing handle before the call. It has to become 0, as there is no
  // block the caller could use or free.
  EXPECT_EQ(bytes::GetU16(block + block::kDataHandle), 0);
  EXPECT_EQ(platform::memory::LiveBlockCount(), baseline);
  // A command other than 1 asks for the count without arming another failure.
  child.channel().Put(2);
  ASSERT_TRUE(child.channel().Get(&live));
  EXPECT_EQ(live, 0u) << "the receiver let its block go all the same";
  child.channel().Put(kStop);
  EXPECT_EQ(child.Wait(), 0);
}

TEST(DesktopTasks, DdeConversationAcknowledgesWithTheClientsOwnHandle) {
  TempDesktop temp;
  ChildTask child([&](Channel& channel) {
    auto desktop = MustJoin(temp);
    HWND server = desktop->AllocateWindow(true);
    size_t baseline = platform::memory::LiveBlockCount();
    // Posts are queued here and handled in the loop below, as the delivery handler's contract
    // asks. The queued copy of the Delivery shares its pointee, so bytes that lParam points at
    // would stay valid until then.
    std::vector<Delivery> queue;
    desktop->SetDeliveryHandler([&](const Delivery& delivery) -> LRESULT {
      if (delivery.posted) {
        queue.push_back(delivery);
        return 0;
      }
      if (delivery.message == WM_DDE_INITIATE) {
        char application[128], topic[256];
        // The low word names the application and the high word the topic. Both are global atoms,
        // so the values the client added in its process can be looked up in this one.
        desktop->GetAtomName(LOWORD(static_cast<uint32_t>(delivery.lparam)), application, sizeof application);
        desktop->GetAtomName(HIWORD(static_cast<uint32_t>(delivery.lparam)), topic, sizeof topic);
        if (std::strcmp(application, "CORTALVO") == 0 && std::strcmp(topic, "SENDMAIL") == 0) {
          LRESULT ignored = 0;
          // The acknowledgement is sent while the client is still inside its broadcast, waiting
          // for this handler to return. It carries the client's atoms back unchanged.
          desktop->SendRemote(delivery.wparam, WM_DDE_ACK, server, delivery.lparam, &ignored);
        }
      }
      return 0;
    });
    channel.Put(server);
    // The common loop is not used here because the queued posts have to be worked off after each
    // wait.
    while (true) {
      desktop->WaitAndProcess(5);
      while (!queue.empty()) {
        // The entry is copied out and erased first, so that no reference into the vector is held
        // if another delivery is pushed while this one is handled.
        Delivery delivery = queue.front();
        queue.erase(queue.begin());
        if (delivery.message == WM_DDE_EXECUTE) {
          // The high word is the handle of this task's copy, made by the desktop; the client's own
          // number would mean nothing in this process.
          HGLOBAL commands = HIWORD(static_cast<uint32_t>(delivery.lparam));
          // 0x8000 is the bit by which DDE marks a positive acknowledgement. Another command text,
          // or a handle that cannot be locked, gives 0.
          WORD status = BlockText(commands) == "[NOP]" ? 0x8000 : 0;
          // The server answers with the handle it knows. The desktop turns it back into the
          // client's handle and lets the copy go, so this task does not free it.
          desktop->PostRemote(delivery.wparam, WM_DDE_ACK, server, MAKELPARAM(status, commands));
        } else if (delivery.message == WM_DDE_TERMINATE) {
          desktop->PostRemote(delivery.wparam, WM_DDE_TERMINATE, server, 0);
        }
      }
      if (channel.Ready()) {
        for (int i = 0; i < 3; ++i) desktop->OnReadable();
        uint32_t value = 0;
        if (!channel.Get(&value) || value == kStop) return 0;
        channel.Put(static_cast<uint32_t>(platform::memory::LiveBlockCount() - baseline));
      }
    }
  });
  uint32_t server = 0;
  ASSERT_TRUE(child.channel().Get(&server));
  auto desktop = MustJoin(temp);
  HWND client = desktop->AllocateWindow(true);
  std::vector<Delivery> received;
  desktop->SetDeliveryHandler([&](const Delivery& delivery) -> LRESULT {
    if (delivery.message == WM_DDE_ACK || delivery.message == WM_DDE_TERMINATE) received.push_back(delivery);
    return 0;
  });
  ATOM application = desktop->AddAtom("CORTALVO");
  ATOM topic = desktop->AddAtom("SENDMAIL");

  // The server answers the broadcast initiate with a send of its own, inside the broadcast.
  ASSERT_EQ(desktop->Broadcast(WM_DDE_INITIATE, client, MAKELPARAM(application, topic), false), DESKTOP_OK);
  // Checked without pumping: the server's nested send was handled inside the broadcast, before it
  // returned.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_FALSE(received[0].posted);
  EXPECT_EQ(received[0].wparam, server);
  // Atoms are the same number in each task of the desktop, so unlike block handles they arrive
  // untranslated.
  EXPECT_EQ(received[0].lparam, MAKELPARAM(application, topic));

  const char text[] = "[NOP]";
  HGLOBAL commands = BlockWith(text, sizeof text);
  received.clear();
  ASSERT_EQ(desktop->PostRemote(static_cast<HWND>(server), WM_DDE_EXECUTE, client, MAKELPARAM(0, commands)),
            DESKTOP_OK);
  // Both the request and the acknowledgement are posts, so the answer arrives some time after
  // PostRemote has returned and has to be pumped for.
  ASSERT_TRUE(PumpUntil(*desktop, [&] { return !received.empty(); }));
  EXPECT_TRUE(received[0].posted);
  EXPECT_EQ(received[0].message, WM_DDE_ACK);
  EXPECT_EQ(LOWORD(static_cast<uint32_t>(received[0].lparam)), 0x8000) << "the server read the command text";
  EXPECT_EQ(HIWORD(static_cast<uint32_t>(received[0].lparam)), commands) << "the client's own handle";
  EXPECT_EQ(BlockText(commands), "[NOP]");
  // The execute message lent the block. It stays the client's, which frees it once the
  // acknowledgement has come.
  EXPECT_EQ(GlobalFree(commands), 0);

  received.clear();
  ASSERT_EQ(desktop->PostRemote(static_cast<HWND>(server), WM_DDE_TERMINATE, client, 0), DESKTOP_OK);
  ASSERT_TRUE(PumpUntil(*desktop, [&] { return !received.empty(); }));
  EXPECT_EQ(received[0].message, WM_DDE_TERMINATE);

  child.channel().Put(1);
  uint32_t leaked = 99;
  ASSERT_TRUE(child.channel().Get(&leaked));
  EXPECT_EQ(leaked, 0u) << "the server's copy went with the acknowledgement";
  child.channel().Put(kStop);
  EXPECT_EQ(child.Wait(), 0);
}

TEST(DesktopTasks, LargeBlocksSentToEachOtherAtOnceDoNotBlock) {
  // The count field has 16 bits and cannot hold the 4194304 bytes of the block. A count of 200
  // merely says that the data is in a block of its own; what travels is that whole block, as the
  // answer from GlobalSize checks.
  constexpr uint16_t kCount = 200;  // above 128: the data travels in its own block
  constexpr DWORD kSize = 4u << 20;  // far more than a socket buffer holds
  // A pattern with no short period, so a piece sent twice, skipped or out of place shows.
  auto pattern = [](DWORD i) { return static_cast<uint8_t>(i * 131 + i / 4093); };
  // The size of the block when every byte arrived in its place, else 0.
  auto write_size = [&](const Delivery& delivery) -> LRESULT {
    if (delivery.message != DISPATCHER_MESSAGE || delivery.wparam != DCMD_WRITE) return 0;
    HGLOBAL data = bytes::GetU16(reinterpret_cast<uint8_t*>(delivery.lparam) + block::kDataHandle);
    const auto* at = static_cast<const uint8_t*>(GlobalLock(data));
    DWORD size = GlobalSize(data);
    for (DWORD i = 0; at != nullptr && i < size; ++i) {
      // A wrong byte sets size to 0, which also ends the loop. The pattern i * 131 alone repeats
      // every 256 bytes; the added i / 4093 breaks that. Index 0 gives 0, and index 4096 gives 0 +
      // 1 = 1, so a piece moved by 4096 bytes is noticed.
      if (at[i] != pattern(i)) size = 0;
    }
    GlobalUnlock(data);
    return static_cast<LRESULT>(size);
  };
  // Sends one large block and frees it whatever the status is, because a write lends the block and
  // does not hand it over.
  auto send_large = [&](Desktop& desktop, HWND to, LRESULT* result) {
    HGLOBAL data = GlobalAlloc(GHND, kSize);
    auto* at = static_cast<uint8_t*>(GlobalLock(data));
    for (DWORD i = 0; i < kSize; ++i) at[i] = pattern(i);
    GlobalUnlock(data);
    uint8_t block[DISPATCHER_BLOCK_SIZE] = {};
    bytes::PutU16(block + 2, data);
    bytes::PutU16(block + block::kCount, kCount);
    int status =
        desktop.SendRemote(to, DISPATCHER_MESSAGE, DCMD_WRITE, reinterpret_cast<LPARAM>(block), result);
    GlobalFree(data);
    return status;
  };
  TempDesktop temp;
  ChildTask child([&](Channel& channel) {
    auto desktop = MustJoin(temp);
    desktop->SetDeliveryHandler(write_size);
    channel.Put(desktop->AllocateWindow(true));
    // The command is the window to send to. The child reports 1 when the status is good and the
    // receiver confirmed the full size.
    return Serve(*desktop, channel, [&](uint32_t value) {
      LRESULT result = 0;
      int status = send_large(*desktop, static_cast<HWND>(value), &result);
      channel.Put(status == DESKTOP_OK && result == static_cast<LRESULT>(kSize) ? 1 : 0);
    });
  });
  uint32_t other = 0;
  ASSERT_TRUE(child.channel().Get(&other));
  auto desktop = MustJoin(temp);
  HWND own = desktop->AllocateWindow(true);
  desktop->SetDeliveryHandler(write_size);
  LRESULT result = 0;
  // Make the connection first, so that the two writes meet on it.
  ASSERT_EQ(desktop->SendRemote(static_cast<HWND>(other), kProbe, 0, 0, &result), DESKTOP_OK);
  // The child starts first and fills the socket; this write then meets a full buffer too.
  child.channel().Put(own);
  // Gives the child time to begin its write and fill the socket. A child that starts later does
  // not make the test fail; the two writes just might not meet.
  usleep(30000);
  // Both tasks now write more than the socket takes while neither is in its loop. This returns
  // only if a sender that cannot write goes on reading what the other sends.
  EXPECT_EQ(send_large(*desktop, static_cast<HWND>(other), &result), DESKTOP_OK);
  EXPECT_EQ(result, static_cast<LRESULT>(kSize));
  // This task's send may be over while the child's is still in progress. Pumping takes in the rest
  // of its block and sends the answer it waits for.
  EXPECT_TRUE(PumpUntil(*desktop, [&] { return child.channel().Ready(); }));
  uint32_t child_ok = 0;
  ASSERT_TRUE(child.channel().Get(&child_ok));
  EXPECT_EQ(child_ok, 1u);
  child.channel().Put(kStop);
  EXPECT_EQ(child.Wait(), 0);
}

TEST(DesktopTasks, AtomsAreSharedAndOutliveTheTaskThatAddedThem) {
  TempDesktop temp;
  ChildTask child([&](Channel& channel) {
    auto desktop = MustJoin(temp);
    channel.Put(desktop->AddAtom("Talvo Atom"));
    return 0;
  });
  uint32_t atom = 0;
  ASSERT_TRUE(child.channel().Get(&atom));
  // The child has ended before the test process joins, so for a moment the desktop has no task at
  // all and the atom survives in the shared file alone.
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_GE(atom, 0xC000u);

  auto desktop = MustJoin(temp);
  EXPECT_EQ(desktop->FindAtom("TALVO ATOM"), atom);
  char name[64];
  // The length without the terminator: five letters, a space and four letters make 10.
  EXPECT_EQ(desktop->GetAtomName(static_cast<ATOM>(atom), name, sizeof name), 10u);
  EXPECT_STREQ(name, "Talvo Atom");
  // The same name in another spelling gives the same atom and a second reference, next to the one
  // left by the ended child. That is why two deletes are needed below.
  EXPECT_EQ(desktop->AddAtom("talvo atom"), atom);
  EXPECT_EQ(desktop->DeleteAtom(static_cast<ATOM>(atom)), 0);
  EXPECT_EQ(desktop->FindAtom("Talvo Atom"), atom) << "one reference is left";
  EXPECT_EQ(desktop->DeleteAtom(static_cast<ATOM>(atom)), 0);
  EXPECT_EQ(desktop->FindAtom("Talvo Atom"), 0);
}

TEST(DesktopTasks, ClipboardSetByOneTaskIsReadByAnother) {
  TempDesktop temp;
  ChildTask child([&](Channel& channel) {
    auto desktop = MustJoin(temp);
    HWND window = desktop->AllocateWindow(true);
    // Emptying the clipboard makes the window that opened it the owner, which the test checks
    // later. The return codes differ from step to step, so the exit status tells which one failed.
    if (desktop->OpenClipboard(window) != DESKTOP_OK || desktop->EmptyClipboard() != DESKTOP_OK) return 1;
    const char text[] = "hello";
    UINT object = desktop->RegisterClipboardFormat("Talvo Object");
    // More than 65535 bytes, so a size cut to 16 bits would show. The period of 251 does not
    // divide a power of two, so a shift by a whole buffer would show as well.
    std::vector<uint8_t> big(70000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 251);
    // On success the block belongs to the clipboard, so the child does not free it.
    if (desktop->SetClipboardData(1, BlockWith(text, sizeof text)) == 0) return 2;
    if (desktop->SetClipboardData(object, BlockWith(big.data(), big.size())) == 0) return 3;
    if (desktop->CloseClipboard() != DESKTOP_OK) return 4;
    // Reported after the close, so the test finds a finished clipboard that no task holds open.
    channel.Put(window);
    channel.Put(object);
    // Now hold it open until killed.
    uint32_t value = 0;
    if (!channel.Get(&value)) return 5;
    channel.Put(static_cast<uint32_t>(desktop->OpenClipboard(window) == DESKTOP_OK));
    // Keeps the process alive with the clipboard open until the test kills it. The answer does not
    // matter.
    channel.Get(&value, 20000);
    return 0;
  });
  uint32_t owner = 0, object = 0;
  ASSERT_TRUE(child.channel().Get(&owner));
  ASSERT_TRUE(child.channel().Get(&object));
  auto desktop = MustJoin(temp);
  HWND window = desktop->AllocateWindow(true);
  EXPECT_EQ(desktop->RegisterClipboardFormat("TALVO OBJECT"), object);
  char name[32];
  desktop->GetClipboardFormatName(static_cast<UINT>(object), name, sizeof name);
  EXPECT_STREQ(name, "Talvo Object");
  EXPECT_EQ(desktop->GetClipboardOwner(), owner);
  // The owner, the count and the order of the formats can be asked without opening the clipboard;
  // reading the data cannot, as the last check of this group shows.
  EXPECT_EQ(desktop->CountClipboardFormats(), 2);
  EXPECT_EQ(desktop->EnumClipboardFormats(0), 1u);
  EXPECT_EQ(desktop->EnumClipboardFormats(1), object);
  EXPECT_EQ(desktop->EnumClipboardFormats(static_cast<UINT>(object)), 0u);
  EXPECT_EQ(desktop->GetClipboardData(1), 0) << "not open";

  ASSERT_EQ(desktop->OpenClipboard(window), DESKTOP_OK);
  // The block stays the clipboard's, so the test reads it and does not free it.
  EXPECT_EQ(BlockText(desktop->GetClipboardData(1)), "hello");
  HGLOBAL big = desktop->GetClipboardData(static_cast<UINT>(object));
  ASSERT_EQ(GlobalSize(big), 70000u);
  // The last byte of the block: 69999 - 278 * 251 = 221.
  EXPECT_EQ(static_cast<uint8_t*>(GlobalLock(big))[69999], 69999 % 251);
  GlobalUnlock(big);
  // Counted while the two blocks handed out are still there; closing has to free exactly those
  // two.
  size_t live = platform::memory::LiveBlockCount();
  EXPECT_EQ(desktop->CloseClipboard(), DESKTOP_OK);
  EXPECT_EQ(platform::memory::LiveBlockCount(), live - 2) << "the clipboard's blocks go at close";

  // One task at a time; a task that dies with the clipboard open does not keep it.
  child.channel().Put(1);
  uint32_t opened = 0;
  ASSERT_TRUE(child.channel().Get(&opened));
  EXPECT_EQ(opened, 1u);
  // The child is alive and holds the clipboard, so the open is refused at once and does not wait.
  // Emptying gives the same code, because this task does not have it open.
  EXPECT_EQ(desktop->OpenClipboard(window), DESKTOP_E_CLIPBOARD_BUSY);
  EXPECT_EQ(desktop->EmptyClipboard(), DESKTOP_E_CLIPBOARD_BUSY);
  child.Kill();
  // A task ended by a signal is reported as 128 plus the signal's number, 128 + 9 = 137 here.
  // After the wait the process is certainly gone.
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  EXPECT_EQ(desktop->OpenClipboard(window), DESKTOP_OK);
  EXPECT_EQ(desktop->EmptyClipboard(), DESKTOP_OK);
  // The formats were set by the task that died. They go with the emptying, which also makes this
  // task's window the owner.
  EXPECT_EQ(desktop->CountClipboardFormats(), 0);
  EXPECT_EQ(desktop->GetClipboardOwner(), window);
  EXPECT_EQ(desktop->CloseClipboard(), DESKTOP_OK);
}

TEST(DesktopTasks, KilledOwnerEndsItsWindowsAndReleasesAWaitingSender) {
  TempDesktop temp;
  ChildTask idle([&](Channel& channel) {
    auto desktop = MustJoin(temp);
    channel.Put(desktop->AllocateWindow(true));
    return Serve(*desktop, channel, [](uint32_t) {});
  });
  ChildTask crashing([&](Channel& channel) {
    auto desktop = MustJoin(temp);
    desktop->SetDeliveryHandler([](const Delivery& delivery) -> LRESULT {
      // The message has arrived but the reply is not sent, so the sender is left in the middle of
      // its wait.
      if (delivery.message == kProbe) raise(SIGKILL);  // dies while the sender waits
      return 0;
    });
    channel.Put(desktop->AllocateWindow(true));
    return Serve(*desktop, channel, [](uint32_t) {});
  });
  uint32_t idle_window = 0, crashing_window = 0;
  ASSERT_TRUE(idle.channel().Get(&idle_window));
  ASSERT_TRUE(crashing.channel().Get(&crashing_window));
  auto desktop = MustJoin(temp);

  EXPECT_TRUE(desktop->IsLiveWindow(static_cast<HWND>(idle_window)));
  idle.Kill();
  // Not reaped yet: a zombie counts as ended.
  for (int i = 0; i < 200 && desktop->IsLiveWindow(static_cast<HWND>(idle_window)); ++i) usleep(5000);
  // The loop above allows up to 200 * 5 ms = 1 second for the kernel to end the process.
  EXPECT_FALSE(desktop->IsLiveWindow(static_cast<HWND>(idle_window)));
  LRESULT result = 5;
  // Which failure is reported is left open, as long as it is negative and the result is cleared
  // from 5 to 0.
  EXPECT_LT(desktop->SendRemote(static_cast<HWND>(idle_window), kProbe, 0, 0, &result), 0);
  EXPECT_EQ(result, 0);
  // The child is reaped here and not earlier, so the checks above ran against a zombie.
  EXPECT_EQ(idle.Wait(), 128 + SIGKILL);

  EXPECT_TRUE(desktop->IsLiveWindow(static_cast<HWND>(crashing_window)));
  result = 5;
  // The exact code matters here: the window existed and its task took the message, so this is a
  // lost peer and not a missing window.
  EXPECT_EQ(desktop->SendRemote(static_cast<HWND>(crashing_window), kProbe, 0, 0, &result), DESKTOP_E_PEER_LOST);
  EXPECT_EQ(result, 0);
  // The kernel closes a dying task's socket a moment before it shows the task as ended.
  for (int i = 0; i < 200 && desktop->IsLiveWindow(static_cast<HWND>(crashing_window)); ++i) usleep(5000);
  EXPECT_FALSE(desktop->IsLiveWindow(static_cast<HWND>(crashing_window)));
  EXPECT_EQ(crashing.Wait(), 128 + SIGKILL);
  // The handle is free for a new window of a live task.
  EXPECT_EQ(desktop->Broadcast(kProbe, 0, 0, false), DESKTOP_OK) << "ended tasks are skipped";
}

TEST(DesktopTasks, PreviousInstanceIsHeldByALiveTask) {
  TempDesktop temp;
  ChildTask child([&](Channel& channel) {
    auto desktop = MustJoin(temp);
    channel.Put(desktop->PreviousInstance("talvo") ? 1 : 0);
    uint32_t value = 0;
    // Keeps the child alive, and with it the instance lock, until the test kills it.
    channel.Get(&value, 20000);
    return 0;
  });
  uint32_t previous = 9;
  ASSERT_TRUE(child.channel().Get(&previous));
  EXPECT_EQ(previous, 0u);
  auto desktop = MustJoin(temp);
  // Module names are compared without case, so the lock the child took as "talvo" is found.
  EXPECT_TRUE(desktop->PreviousInstance("TALVO"));
  // As a path this name would lead out of the desktop directory. It gives the answer of a name
  // that no task holds.
  EXPECT_FALSE(desktop->PreviousInstance("../other"));
  child.Kill();
  child.Wait();
  // Nobody gave the lock back; it ended with the process that held it. This call therefore answers
  // false and takes the lock for the test process.
  EXPECT_FALSE(desktop->PreviousInstance("TALVO"));
  EXPECT_FALSE(desktop->PreviousInstance("TALVO")) << "this task holds it now";
}

}  // namespace
}  // namespace platform::desktop
