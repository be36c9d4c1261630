#include "platform/user/keyboard_hooks.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/hook_table.h"
#include "platform/kernel/host_file.h"
#include "platform/kernel/libraries.h"
#include "platform/user/api.h"
#include "platform/user/constants.h"
#include "platform/user/desktop_session.h"
#include "platform/user/shared_data.h"
#include "platform/user/tasks.h"

namespace platform::user {
namespace {

using platform::desktop::HookRecord;
using platform::desktop::HookTable;
using platform::desktop::TaskId;
using platform::host::UniqueFd;

// Where the hooks are recorded: the desktop's file, or, without a desktop, this process.
struct Hooks {
  std::string directory;  // of the desktop the table is for; empty without one
  std::unique_ptr<HookTable> table;
  uint32_t next_local_id = 1;
  std::vector<HookRecord> local;  // newest first
  // Procedures resolved in this task, by library file and export; nullptr when the library
  // or export could not be had (asked once).
  std::map<std::pair<std::string, std::string>, HOOKPROC> procedures;
  std::vector<HINSTANCE> loaded;
  std::map<TaskId, UniqueFd> watched;  // owners of hooks seen alive
  // The hook running now (for DefHookProc to find the next one), and the keys held.
  uint32_t running = 0;
  bool held[256] = {};
};

Hooks& State() {
  static Hooks* hooks = new Hooks;
  Hooks& h = *hooks;
  platform::desktop::Desktop* desktop = CurrentDesktop();
  if (desktop == nullptr) {
    h.table.reset();
    h.directory.clear();
  } else if (!h.table || desktop->directory() != h.directory) {
    h.directory = desktop->directory();
    h.table = std::make_unique<HookTable>(h.directory);
  }
  return h;
}

platform::desktop::TaskId Self() {
  platform::desktop::Desktop* desktop = CurrentDesktop();
  return desktop ? desktop->task() : platform::desktop::SelfTask();
}

// Every hook, newest first. The reference holds until a hook is installed or removed, or the
// file is read again: callers read what they need before they call a hook.
const std::vector<HookRecord>& Chain(Hooks& h) { return h.table ? h.table->Current() : h.local; }

// Asked on every key: a task that has been seen alive is watched through a descriptor of its
// process (a pidfd, readable once it has ended), so no file is read per key.
bool Alive(Hooks& h, const TaskId& owner) {
  if (owner == Self()) return true;
  auto watched = h.watched.find(owner);
  if (watched == h.watched.end()) {
    if (!platform::desktop::IsTaskAlive(owner)) return false;
    UniqueFd fd(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(owner.pid), 0)));
    // The process may have ended, and its number been given again, before the descriptor.
    if (fd.valid() && !platform::desktop::IsTaskAlive(owner)) return false;
    watched = h.watched.emplace(owner, std::move(fd)).first;
  }
  if (!watched->second.valid()) return platform::desktop::IsTaskAlive(owner);
  pollfd polled{watched->second.get(), POLLIN, 0};
  if (poll(&polled, 1, 0) == 0) return true;
  h.watched.erase(watched);
  return false;
}

HOOKPROC ProcedureOf(Hooks& h, const HookRecord& r) {
  auto key = std::make_pair(r.library, r.export_name);
  auto found = h.procedures.find(key);
  if (found != h.procedures.end()) return found->second;
  HOOKPROC procedure = nullptr;
  HINSTANCE library = platform::kernel::LoadLibraryFile(r.library);
  if (library >= 32) {
    procedure = reinterpret_cast<HOOKPROC>(GetProcAddress(library, r.export_name.c_str()));
    h.loaded.push_back(library);
  }
  h.procedures.emplace(std::move(key), procedure);
  return procedure;
}

// Calls the first live hook of `chain` from position `from` on; hooks of ended tasks are
// passed over and dropped, and a hook whose library or export this task cannot have is
// passed over.
LRESULT CallFrom(Hooks& h, const std::vector<HookRecord>& chain, size_t from, int code, WPARAM w, LPARAM l) {
  bool dropped = false;
  HOOKPROC procedure = nullptr;
  uint32_t id = 0;
  for (size_t i = from; i < chain.size() && procedure == nullptr; ++i) {
    if (chain[i].type != WH_KEYBOARD) continue;
    if (!Alive(h, chain[i].owner)) {
      dropped = true;
      continue;
    }
    procedure = ProcedureOf(h, chain[i]);
    id = chain[i].id;
  }
  // `chain` is not looked at again: the hook may change it.
  if (dropped) {
    if (h.table) {
      h.table->DropEnded();
    } else {
      std::erase_if(h.local, [&](const HookRecord& r) { return !Alive(h, r.owner); });
    }
  }
  if (procedure == nullptr) return 0;
  uint32_t outer = h.running;
  h.running = id;
  LRESULT result = procedure(code, w, l);
  h.running = outer;
  return result;
}

size_t PositionOf(const std::vector<HookRecord>& chain, uint32_t id) {
  for (size_t i = 0; i < chain.size(); ++i)
    if (chain[i].id == id) return i;
  return chain.size();
}

LRESULT RunChain(WORD virtual_key, DWORD key_data) {
  Hooks& h = State();
  const std::vector<HookRecord>& chain = Chain(h);
  if (chain.empty()) return 0;
  return CallFrom(h, chain, 0, HC_ACTION, virtual_key, static_cast<LPARAM>(key_data));
}

// Set-1 scan codes of the keys a terminal or script gives.
BYTE ScanCode(WORD vk) {
  static const BYTE letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                   0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                   0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  static const BYTE digits[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  static const BYTE functions[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
  if (vk >= 'A' && vk <= 'Z') return letters[vk - 'A'];
  if (vk >= '0' && vk <= '9') return digits[vk - '0'];
  if (vk >= VK_F1 && vk < VK_F1 + 12) return functions[vk - VK_F1];
  switch (vk) {
    case 0x08:
      return 0x0E;  // Backspace
    case 0x09:
      return 0x0F;  // Tab
    case 0x0D:
      return 0x1C;  // Enter
    case VK_SHIFT:
      return 0x2A;
    case VK_CONTROL:
      return 0x1D;
    case VK_MENU:
      return 0x38;
    case 0x13:
      return 0x45;  // Pause
    case 0x14:
      return 0x3A;  // Caps Lock
    case 0x1B:
      return 0x01;  // Esc
    case 0x20:
      return 0x39;  // Space
    case 0x21:
      return 0x49;  // PgUp
    case 0x22:
      return 0x51;  // PgDn
    case 0x23:
      return 0x4F;  // End
    case 0x24:
      return 0x47;  // Home
    case 0x25:
      return 0x4B;  // Left
    case 0x26:
      return 0x48;  // Up
    case 0x27:
      return 0x4D;  // Right
    case 0x28:
      return 0x50;  // Down
    case 0x2A:
      return 0x37;  // Print
    case 0x2D:
      return 0x52;  // Ins
    case 0x2E:
      return 0x53;  // Del
    case 0xBA:
      return 0x27;  // ;
    case 0xBB:
      return 0x0D;  // =
    case 0xBC:
      return 0x33;  // ,
    case 0xBD:
      return 0x0C;  // -
    case 0xBE:
      return 0x34;  // .
    case 0xBF:
      return 0x35;  // /
    case 0xC0:
      return 0x29;  // `
    case 0xDB:
      return 0x1A;  // [
    case 0xDC:
      return 0x2B;  // backslash
    case 0xDD:
      return 0x1B;  // ]
    case 0xDE:
      return 0x28;  // '
    default:
      return 0;
  }
}

struct Modifier {
  WORD flag;
  WORD key;
};
constexpr Modifier kModifiers[] = {
    {KEYMOD_CONTROL, VK_CONTROL}, {KEYMOD_ALT, VK_MENU}, {KEYMOD_SHIFT, VK_SHIFT}};

LRESULT Step(Hooks& h, WORD vk, bool down, bool alt) {
  bool& held = h.held[vk & 0xFF];
  DWORD data = KeyData(vk, down, held, alt);
  held = down;
  return RunChain(vk, data);
}

// The entries a library calls in the program that loads it: kept in every program that reads
// keys, so that the loader finds them however little of them the program uses itself.
[[gnu::used]] const void* const kEntriesForLibraries[] = {
    reinterpret_cast<const void*>(static_cast<HHOOK (*)(int, HOOKPROC)>(&SetWindowsHook)),
    reinterpret_cast<const void*>(static_cast<HHOOK (*)(int, HHOOK)>(&SetWindowsHook)),
    reinterpret_cast<const void*>(&DefHookProc),
    reinterpret_cast<const void*>(&GetCurrentTask),
    reinterpret_cast<const void*>(&GetSharedData),
    reinterpret_cast<const void*>(&ReadSharedWord),
    reinterpret_cast<const void*>(&WriteSharedWord),
    reinterpret_cast<const void*>(&PostMessage),
};

}  // namespace

DWORD KeyData(WORD virtual_key, bool down, bool was_down, bool alt) {
  DWORD data = 1u | (DWORD{ScanCode(virtual_key)} << 16);
  if (alt) data |= 1u << 29;
  if (was_down || !down) data |= 1u << 30;
  if (!down) data |= 1u << 31;
  return data;
}

bool FilterKey(WORD virtual_key, WORD modifiers, bool down) {
  Hooks& h = State();
  if (Chain(h).empty()) {
    h.held[virtual_key & 0xFF] = down;
    return false;
  }
  const bool alt = (modifiers & KEYMOD_ALT) != 0;
  if (down) {
    for (const Modifier& m : kModifiers)
      if ((modifiers & m.flag) && m.key != virtual_key && !h.held[m.key]) Step(h, m.key, true, alt);
    return Step(h, virtual_key, true, alt) != 0;
  }
  bool swallowed = Step(h, virtual_key, false, alt) != 0;
  for (int i = 2; i >= 0; --i) {
    const Modifier& m = kModifiers[i];
    if ((modifiers & m.flag) && m.key != virtual_key && h.held[m.key]) Step(h, m.key, false, alt);
  }
  return swallowed;
}

}  // namespace platform::user

using platform::desktop::HookRecord;

HHOOK SetWindowsHook(int filter_type, HOOKPROC procedure) {
  if (filter_type != WH_KEYBOARD) return 0;
  HookRecord record;
  HINSTANCE library = 0;
  if (!platform::kernel::FindExportOf(reinterpret_cast<const void*>(procedure), &library, &record.library,
                                      &record.export_name))
    return 0;
  record.type = WH_KEYBOARD;
  record.task = GetCurrentTask();
  record.owner = platform::user::Self();
  platform::user::Hooks& h = platform::user::State();
  uint32_t id = 0;
  uint32_t previous = 0;
  if (h.table) {
    if (h.table->Install(record, &id, &previous) != 0) return 0;
  } else {
    record.id = h.next_local_id++;
    record.previous = h.local.empty() ? 0 : h.local.front().id;
    previous = record.previous;
    h.local.insert(h.local.begin(), record);
  }
  return previous;
}

HHOOK SetWindowsHook(int filter_type, HHOOK previous) {
  if (filter_type != WH_KEYBOARD) return 0;
  platform::user::Hooks& h = platform::user::State();
  const platform::desktop::TaskId self = platform::user::Self();
  if (h.table) return h.table->Reinstall(WH_KEYBOARD, previous, self) == 0 ? previous : 0;
  for (auto it = h.local.begin(); it != h.local.end(); ++it) {
    if (it->previous == previous && it->owner == self) {
      h.local.erase(it);
      return previous;
    }
  }
  return 0;
}

LRESULT DefHookProc(int code, WPARAM wparam, LPARAM lparam, HHOOK* next) {
  if (next == nullptr || *next == 0) return 0;
  platform::user::Hooks& h = platform::user::State();
  const std::vector<HookRecord>& chain = platform::user::Chain(h);
  size_t at = platform::user::PositionOf(chain, *next);
  if (at == chain.size()) {
    // Gone since: the next one down from the hook that is running.
    at = platform::user::PositionOf(chain, h.running);
    if (at == chain.size()) return 0;
    ++at;
  }
  return platform::user::CallFrom(h, chain, at, code, wparam, lparam);
}
