// The window manager's seams (window directory, clipboard store, atom store, event sources)
// filled with the desktop session.
#include "platform/user/desktop_session.h"

#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/memory.h"
#include "platform/user/atoms.h"
#include "platform/user/clipboard.h"
#include "platform/user/event_sources.h"
#include "platform/user/window_directory.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

using platform::desktop::Delivery;
using platform::desktop::Desktop;

// Implements the three services the window manager calls by passing each request to the Desktop it
// owns. Of its own it tracks only whether this task holds the clipboard open and which bitmaps it
// made for readers.
class Session : public WindowDirectory, public ClipboardStore, public AtomStore {
 public:
  explicit Session(std::unique_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  ~Session() override {
    // Gives the clipboard back if the task still holds it. The destructor's body runs before the
    // members go, so desktop_ is still there to be called.
    if (open_) Close();
  }
  Desktop& desktop() { return *desktop_; }

  // --- windows ---------------------------------------------------------------------
  HWND AllocateHandle(bool top_level) override { return desktop_->AllocateWindow(top_level); }
  void ReleaseHandle(HWND window) override { desktop_->ReleaseWindow(window); }
  bool IsForeignWindow(HWND window) override {
    // A handle that is neither local nor alive is not foreign either, so stale handles are not
    // sent to the desktop.
    return !desktop_->IsLocal(window) && desktop_->IsLiveWindow(window);
  }
  bool SendToForeign(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override {
    // A task that ended before it answered leaves the result at 0 and the send failed.
    return desktop_->SendRemote(window, message, wparam, lparam, result) == DESKTOP_OK;
  }
  bool PostToForeign(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    return desktop_->PostRemote(window, message, wparam, lparam) == DESKTOP_OK;
  }
  bool Broadcast(UINT message, WPARAM wparam, LPARAM lparam, bool posted) override {
    // The desktop hands this task's own top-level windows to the delivery handler.
    desktop_->Broadcast(message, wparam, lparam, posted);
    return true;
  }

  // --- clipboard -------------------------------------------------------------------
  bool Open(HWND window) override {
    // A second Open without a Close fails, even for the same window.
    if (open_ || desktop_->OpenClipboard(window) != DESKTOP_OK) return false;
    open_ = true;
    return true;
  }
  bool Close() override {
    if (!open_) return false;
    // Bitmaps returned by Get last only until here, so a reader must copy what it wants to keep
    // and must not delete them itself.
    for (HBITMAP bitmap : bitmaps_handed_out_) DeleteObject(bitmap);
    bitmaps_handed_out_.clear();
    open_ = false;
    return desktop_->CloseClipboard() == DESKTOP_OK;
  }
  bool IsOpen() override { return open_; }
  bool Empty() override { return open_ && desktop_->EmptyClipboard() == DESKTOP_OK; }
  HWND Owner() override { return desktop_->GetClipboardOwner(); }
  // On success the clipboard takes over `data`; on failure it still belongs to the caller. A
  // bitmap is first flattened into a memory block, which is what the desktop stores, and Get
  // builds a bitmap from that block again.
  bool Put(UINT format, HANDLE data) override {
    if (!IsBitmapFormat(format)) return desktop_->SetClipboardData(format, data) != 0;
    HGLOBAL flat = FlattenBitmap(data);
    if (flat == 0) return false;
    if (desktop_->SetClipboardData(format, flat) == 0) {
      // The desktop did not take the block, so it is still ours to free.
      GlobalFree(flat);
      return false;
    }
    // The flattened block now stands for the bitmap, and ownership passed with the call, so the
    // original goes.
    DeleteObject(data);
    return true;
  }
  HANDLE Get(UINT format) override {
    HGLOBAL block = desktop_->GetClipboardData(format);
    // Other formats are returned as the desktop's own block.
    if (block == 0 || !IsBitmapFormat(format)) return block;
    // The block is the clipboard's and goes at close; so does the bitmap made from it.
    HBITMAP bitmap = BitmapFromBlock(block);
    if (bitmap != 0) bitmaps_handed_out_.push_back(bitmap);
    return bitmap;
  }
  std::vector<UINT> Formats() override {
    std::vector<UINT> formats;
    // Asking with 0 gives the first format, asking with a format gives the one after it, and 0
    // ends the list.
    for (UINT format = desktop_->EnumClipboardFormats(0); format != 0; format = desktop_->EnumClipboardFormats(format))
      formats.push_back(format);
    return formats;
  }
  UINT Register(const char* name) override { return desktop_->RegisterClipboardFormat(name); }
  bool NameOf(UINT format, char* buffer, int size) override {
    // The size is tested before the cast, which would turn a negative one into a huge buffer
    // length.
    return size > 0 && desktop_->GetClipboardFormatName(format, buffer, static_cast<UINT>(size)) > 0;
  }

  // --- atoms -----------------------------------------------------------------------
  ATOM Add(const char* name) override { return desktop_->AddAtom(name); }
  ATOM Find(const char* name) override { return desktop_->FindAtom(name); }
  ATOM Delete(ATOM atom) override { return desktop_->DeleteAtom(atom); }
  UINT GetName(ATOM atom, char* buffer, UINT size) override { return desktop_->GetAtomName(atom, buffer, size); }

  // The number of the descriptor source, set on joining and needed to remove it on leaving.
  int event_source = 0;

 private:
  std::unique_ptr<Desktop> desktop_;
  bool open_ = false;
  std::vector<HBITMAP> bitmaps_handed_out_;
};

// Holds the joined session, or null while there is none.
std::unique_ptr<Session>& Current() {
  static std::unique_ptr<Session> session;
  return session;
}

// Messages other tasks send or post to this task's windows (and this task's own broadcasts).
LRESULT Deliver(const Delivery& delivery) {
  // A posted message is queued for the task's own loop, and the 0 means nothing to the poster. A
  // sent one is handled at once, and its result travels back to the sender.
  if (delivery.posted) {
    QueueForeignPost(delivery.window, delivery.message, delivery.wparam, delivery.lparam, delivery.pointee);
    return 0;
  }
  return HandleForeignSend(delivery.window, delivery.message, delivery.wparam, delivery.lparam);
}

}  // namespace

int JoinDesktopSession(const platform::desktop::DesktopOptions& options) {
  if (Current()) return DESKTOP_OK;
  std::unique_ptr<Desktop> desktop;
  int joined = Desktop::Join(options, &desktop);
  // A failed join returns before anything is installed, so the process's own services stay in use.
  if (joined != DESKTOP_OK) return joined;
  auto session = std::make_unique<Session>(std::move(desktop));
  // This plain pointer stays good after the unique_ptr is moved into Current(), since moving that
  // does not move the Session. The callbacks and the three services all rely on it until
  // LeaveDesktopSession.
  Session* s = session.get();
  s->desktop().SetDeliveryHandler(Deliver);
  s->event_source = AddDescriptorSource([s] { return s->desktop().PollDescriptors(); },
                                        [s] { s->desktop().OnReadable(); });
  SetWindowDirectory(s);
  SetClipboardStore(s);
  SetAtomStore(s);
  Current() = std::move(session);
  return DESKTOP_OK;
}

void LeaveDesktopSession() {
  // Taking the session out of Current() first makes CurrentDesktop answer nullptr during the
  // teardown and a second call do nothing. The object itself lives until this function returns.
  std::unique_ptr<Session> session = std::move(Current());
  if (!session) return;
  // The source's callbacks and the services point into the session, so all are detached before it
  // is destroyed.
  RemoveEventSource(session->event_source);
  SetWindowDirectory(nullptr);
  SetClipboardStore(nullptr);
  SetAtomStore(nullptr);
  session->desktop().SetDeliveryHandler(nullptr);
}

Desktop* CurrentDesktop() { return Current() ? &Current()->desktop() : nullptr; }

}  // namespace platform::user
