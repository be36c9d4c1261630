// A sequence kept in one vector with a gap at the place of the last insertion or deletion.
// A run of changes that moves through the sequence in one direction (filling a list line after
// line, deleting its selected lines from the top down) costs the distance moved, not the
// sequence's length at every step.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace platform::user {

template <typename T>
class GapVector {
 public:
  size_t size() const { return items_.size() - (gap_end_ - gap_begin_); }
  T& operator[](size_t i) { return items_[Slot(i)]; }
  const T& operator[](size_t i) const { return items_[Slot(i)]; }

  // `at` is at most size().
  void insert(size_t at, T value) {
    if (gap_begin_ == gap_end_) Grow();
    MoveGapTo(at);
    items_[gap_begin_++] = std::move(value);
  }
  // `at` is below size().
  void erase(size_t at) {
    MoveGapTo(at);
    items_[gap_end_++] = T{};  // gives back what the item held
  }
  void clear() {
    items_.clear();
    gap_begin_ = gap_end_ = 0;
  }

 private:
  size_t Slot(size_t i) const { return i < gap_begin_ ? i : i + (gap_end_ - gap_begin_); }

  void MoveGapTo(size_t at) {
    while (gap_begin_ > at) items_[--gap_end_] = std::move(items_[--gap_begin_]);
    while (gap_begin_ < at) items_[gap_begin_++] = std::move(items_[gap_end_++]);
  }

  // Doubles the room; the gap stays where it is and takes all of the new room.
  void Grow() {
    const size_t room = std::max<size_t>(items_.size(), 16);
    std::vector<T> grown;
    grown.reserve(items_.size() + room);
    for (size_t i = 0; i < gap_begin_; ++i) grown.push_back(std::move(items_[i]));
    grown.resize(gap_begin_ + room);
    for (size_t i = gap_end_; i < items_.size(); ++i) grown.push_back(std::move(items_[i]));
    items_ = std::move(grown);
    gap_end_ = gap_begin_ + room;
  }

  std::vector<T> items_;
  size_t gap_begin_ = 0;
  size_t gap_end_ = 0;
};

}  // namespace platform::user
