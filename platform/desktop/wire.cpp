/*
 * Turns frames into bytes for a socket and back. EncodeFrame uses Writer to put the small fields
 * into a scratch buffer and to list pieces that alternate between that buffer and the blocks' own
 * memory; the one-buffer overload joins those pieces. DecodeFrame uses Reader to take one body
 * apart, checking each length before using it and leaving the blocks' bytes in the input. Encoder
 * and decoder walk the same fields in the same order, so a change to one needs the same change in
 * the other.
 */
#include "platform/desktop/wire.h"

#include "platform/kernel/bytes.h"

namespace platform::desktop {

namespace {

// Appends fields to a scratch buffer and notes where the blocks' own bytes go between them.
class Writer {
 public:
  Writer(Bytes* out, std::vector<FramePiece>* pieces) : out_(out), pieces_(pieces) {
    out_->clear();
    pieces_->clear();
  }
  void U8(uint8_t value) { out_->push_back(value); }
  void U16(uint16_t value) { bytes::PutU16(Grow(2), value); }
  void U32(uint32_t value) { bytes::PutU32(Grow(4), value); }
  void Raw(const Bytes& data) { out_->insert(out_->end(), data.begin(), data.end()); }
  // Bytes that are written from where they lie.
  void External(const uint8_t* at, size_t size) {
    // An empty block adds no piece, and the fields around it stay together in one piece.
    if (size == 0) return;
    Close();
    pieces_->push_back({at, 0, size});
    total_ += size;
  }
  // Ends the fields; the length of everything after the prefix.
  size_t Finish() {
    Close();
    return total_ - 4;
  }
  Bytes& out() { return *out_; }

 private:
  // Room for `size` more bytes at the end; where they go.
  uint8_t* Grow(size_t size) {
    out_->resize(out_->size() + size);
    return out_->data() + out_->size() - size;
  }
  // The fields since the last external piece become a piece of their own.
  void Close() {
    // Pieces of the scratch buffer are noted by offset, not address, because the buffer may still
    // move as later fields are added. With no new fields since the last call, nothing is added.
    if (out_->size() > closed_) pieces_->push_back({nullptr, closed_, out_->size() - closed_});
    total_ += out_->size() - closed_;
    closed_ = out_->size();
  }
  Bytes* out_;
  std::vector<FramePiece>* pieces_;
  // Scratch bytes before this offset already belong to a piece; total_ counts the bytes of the
  // pieces so far, blocks included.
  size_t closed_ = 0;
  size_t total_ = 0;
};

// Reads fields in order; once a read runs past the end every later read fails too.
class Reader {
 public:
  Reader(const uint8_t* at, size_t size) : at_(at), size_(size) {}
  bool U8(uint8_t* value) {
    if (!Need(1)) return false;
    *value = at_[offset_++];
    return true;
  }
  bool U16(uint16_t* value) {
    if (!Need(2)) return false;
    *value = bytes::GetU16(at_ + offset_);
    offset_ += 2;
    return true;
  }
  bool U32(uint32_t* value) {
    if (!Need(4)) return false;
    *value = bytes::GetU32(at_ + offset_);
    offset_ += 4;
    return true;
  }
  bool Raw(size_t length, Bytes* data) {
    if (!Need(length)) return false;
    data->assign(at_ + offset_, at_ + offset_ + length);
    offset_ += length;
    return true;
  }
  // The next `length` bytes where they lie.
  bool View(size_t length, const uint8_t** data) {
    if (!Need(length)) return false;
    *data = at_ + offset_;
    offset_ += length;
    return true;
  }
  // Also false when bytes are left over, which is how DecodeFrame refuses a body with a tail.
  bool AtEnd() const { return ok_ && offset_ == size_; }

 private:
  bool Need(size_t length) {
    // offset_ never passes size_, so the subtraction cannot wrap, whereas offset_ + length could
    // for a huge length.
    if (!ok_ || size_ - offset_ < length) ok_ = false;
    return ok_;
  }
  const uint8_t* at_;
  size_t size_;
  size_t offset_ = 0;
  bool ok_ = true;
};

// Splits the kinds other than kHello: these two carry window, message and parameters, and a reply
// carries status and result in their place.
bool CarriesMessage(FrameKind kind) { return kind == FrameKind::kSend || kind == FrameKind::kPost; }

}  // namespace

// Does nothing when the bytes are already its own. The copy comes before borrowed is cleared,
// since data() and size() switch to `bytes` from then on.
void CarriedBlock::Own() {
  if (borrowed == nullptr) return;
  bytes.assign(borrowed, borrowed + borrowed_size);
  borrowed = nullptr;
  borrowed_size = 0;
}

bool EncodeFrame(const Frame& frame, Bytes* scratch, std::vector<FramePiece>* pieces) {
  // Checked before anything is written, so the casts of these sizes to 16 and 8 bits below lose
  // nothing.
  if (frame.pointee.size() > kLongestPointee || frame.blocks.size() > kMostBlocks) return false;
  Writer body(scratch, pieces);
  body.U32(0);  // the length, filled in below
  body.U8(static_cast<uint8_t>(frame.kind));
  if (frame.kind == FrameKind::kHello) {
    body.U32(frame.task.pid);
    body.U32(static_cast<uint32_t>(frame.task.start));
    body.U32(static_cast<uint32_t>(frame.task.start >> 32));
  } else {
    body.U32(frame.id);
    if (CarriesMessage(frame.kind)) {
      body.U16(frame.window);
      body.U16(frame.message);
      body.U16(frame.wparam);
      body.U32(frame.lparam);
    } else {
      // The cast keeps the bits and DecodeFrame casts them back: -1 travels as 0xFFFF and is read
      // as -1.
      body.U16(static_cast<uint16_t>(frame.status));
      body.U32(static_cast<uint32_t>(frame.result));
    }
    // The flag is sent apart from the size so that a pointer to zero bytes differs from no
    // pointer.
    body.U8(frame.has_pointee ? 1 : 0);
    body.U16(static_cast<uint16_t>(frame.pointee.size()));
    body.Raw(frame.pointee);
    body.U8(static_cast<uint8_t>(frame.blocks.size()));
    for (const CarriedBlock& block : frame.blocks) {
      if (block.size() > platform::memory::kLargestBlock) return false;
      body.U16(block.place);
      body.U16(block.origin);
      body.U32(static_cast<uint32_t>(block.size()));
      body.External(block.data(), block.size());
    }
  }
  size_t length = body.Finish();
  // This bounds the fields and all blocks together, where the check in the loop looks at one block
  // at a time. On failure scratch and pieces keep what was written so far.
  if (length > kLongestBody) return false;
  // The first piece starts at offset 0 of the scratch buffer, so it picks up the length written
  // here.
  bytes::PutU32(body.out().data(), static_cast<uint32_t>(length));
  return true;
}

Bytes EncodeFrame(const Frame& frame) {
  Bytes scratch;
  std::vector<FramePiece> pieces;
  if (!EncodeFrame(frame, &scratch, &pieces)) return {};
  Bytes out;
  for (const FramePiece& piece : pieces) {
    const uint8_t* at = piece.at != nullptr ? piece.at : scratch.data() + piece.offset;
    out.insert(out.end(), at, at + piece.size);
  }
  return out;
}

// The frame is reset first but filled as fields are read, so after a false result it may be partly
// set and should not be used.
bool DecodeFrame(const uint8_t* at, size_t size, Frame* frame) {
  *frame = Frame{};
  if (size > kLongestBody) return false;
  Reader in(at, size);
  uint8_t kind = 0;
  if (!in.U8(&kind)) return false;
  // The range is checked before the cast, so `kind` holds one of the named FrameKind values.
  if (kind < 1 || kind > 4) return false;
  frame->kind = static_cast<FrameKind>(kind);
  if (frame->kind == FrameKind::kHello) {
    uint32_t low = 0, high = 0;
    if (!in.U32(&frame->task.pid) || !in.U32(&low) || !in.U32(&high)) return false;
    frame->task.start = low | (uint64_t{high} << 32);
    return in.AtEnd();
  }
  if (!in.U32(&frame->id)) return false;
  if (CarriesMessage(frame->kind)) {
    if (!in.U16(&frame->window) || !in.U16(&frame->message) || !in.U16(&frame->wparam) || !in.U32(&frame->lparam)) {
      return false;
    }
  } else {
    uint16_t status = 0;
    uint32_t result = 0;
    if (!in.U16(&status) || !in.U32(&result)) return false;
    frame->status = static_cast<int16_t>(status);
    frame->result = static_cast<int32_t>(result);
  }
  uint8_t has_pointee = 0;
  uint16_t pointee_size = 0;
  if (!in.U8(&has_pointee) || has_pointee > 1 || !in.U16(&pointee_size)) return false;
  if (pointee_size > kLongestPointee || (has_pointee == 0 && pointee_size != 0)) return false;
  frame->has_pointee = has_pointee == 1;
  // The pointee is copied, unlike the blocks below, so it stays valid after the input is gone.
  if (!in.Raw(pointee_size, &frame->pointee)) return false;
  uint8_t count = 0;
  if (!in.U8(&count) || count > kMostBlocks) return false;
  for (uint8_t i = 0; i < count; ++i) {
    CarriedBlock block;
    uint32_t length = 0;
    if (!in.U16(&block.place) || !in.U16(&block.origin) || !in.U32(&length)) return false;
    if (length > platform::memory::kLargestBlock) return false;
    bool in_lparam = block.place == kPlaceLowWord || block.place == kPlaceHighWord;
    // The handle takes two bytes of the pointee, so both must lie inside: with 10 bytes, place 8
    // passes and 9 is refused. The two lParam places cannot be mistaken for offsets, as a pointee
    // has at most 4096 bytes.
    if (!in_lparam && (!frame->has_pointee || size_t{block.place} + 2 > frame->pointee.size())) return false;
    if (!in.View(length, &block.borrowed)) return false;
    block.borrowed_size = length;
    frame->blocks.push_back(std::move(block));
  }
  return in.AtEnd();
}

}  // namespace platform::desktop
