// Global atoms and the process's own table of them.
#include "platform/user/atoms.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform::user {
namespace {

// Maps names to reference-counted 16-bit values and back. The Global functions at the end pass
// each call to the store chosen by Store(): the one given to SetAtomStore, or else the process's
// own LocalAtoms. LocalAtoms keeps its entries sorted by value, which both the search by atom and
// the choice of a free value depend on, while names are found by a linear scan that ignores case.
constexpr ATOM kFirstAtom = 0xC000;
constexpr size_t kLongestName = 255;

bool ValidName(const char* name) {
  if (name == nullptr) return false;
  size_t length = std::strlen(name);
  return length > 0 && length <= kLongestName;
}

class LocalAtoms : public AtomStore {
 public:
  ATOM Add(const char* name) override {
    if (!ValidName(name)) return 0;
    if (Entry* found = ByName(name)) {
      // The count stops at 0xFFFF, because wrapping to 0 would break the test for the last
      // reference in Delete.
      if (found->references < 0xFFFF) ++found->references;
      return found->atom;
    }
    // Values of deleted atoms are given again, so the table never runs out by churn.
    ATOM atom = kFirstAtom;
    // Walks until the first gap: with 0xC000, 0xC001 and 0xC003 in use the loop stops at the third
    // entry and 0xC002 is given. Reaching a used 0xFFFF means that no value is free.
    for (const Entry& entry : entries_) {  // kept sorted by value
      if (entry.atom != atom) break;
      if (atom == 0xFFFF) return 0;
      ++atom;
    }
    // Inserting at the lower bound keeps the order by value; appending would break ByAtom once a
    // gap is filled.
    auto at = std::lower_bound(entries_.begin(), entries_.end(), atom,
                               [](const Entry& e, ATOM a) { return e.atom < a; });
    entries_.insert(at, Entry{atom, 1, name});
    return atom;
  }
  ATOM Find(const char* name) override {
    if (!ValidName(name)) return 0;
    Entry* found = ByName(name);
    return found != nullptr ? found->atom : 0;
  }
  ATOM Delete(ATOM atom) override {
    auto it = ByAtom(atom);
    if (it == entries_.end()) return atom;
    if (--it->references == 0) entries_.erase(it);
    return 0;
  }
  UINT GetName(ATOM atom, char* buffer, UINT size) override {
    auto it = ByAtom(atom);
    if (it == entries_.end() || buffer == nullptr || size == 0) return 0;
    // One byte is held back for the NUL: "Topic" with size 4 is copied as "Top" and gives 3.
    UINT n = std::min<UINT>(size - 1, static_cast<UINT>(it->name.size()));
    std::memcpy(buffer, it->name.data(), n);
    buffer[n] = '\0';
    return n;
  }

 private:
  struct Entry {
    ATOM atom;
    WORD references;
    std::string name;
  };
  // The pointer is into the vector, so it is good only until the next insert or erase.
  Entry* ByName(const char* name) {
    for (Entry& entry : entries_)
      if (strcasecmp(entry.name.c_str(), name) == 0) return &entry;
    return nullptr;
  }
  std::vector<Entry>::iterator ByAtom(ATOM atom) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), atom,
                               [](const Entry& e, ATOM a) { return e.atom < a; });
    return it != entries_.end() && it->atom == atom ? it : entries_.end();
  }
  std::vector<Entry> entries_;
};

struct State {
  LocalAtoms local;
  AtomStore* store = nullptr;
};

State& AtomState() {
  static State state;
  return state;
}

AtomStore& Store() { return AtomState().store != nullptr ? *AtomState().store : AtomState().local; }

}  // namespace

void SetAtomStore(AtomStore* store) { AtomState().store = store; }

}  // namespace platform::user

using platform::user::Store;

ATOM GlobalAddAtom(const char* name) { return Store().Add(name); }
ATOM GlobalFindAtom(const char* name) { return Store().Find(name); }
ATOM GlobalDeleteAtom(ATOM atom) { return Store().Delete(atom); }
UINT GlobalGetAtomName(ATOM atom, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Emptied first, so that an unknown atom leaves an empty string and not old bytes.
  buffer[0] = '\0';
  return Store().GetName(atom, buffer, static_cast<UINT>(size));
}
