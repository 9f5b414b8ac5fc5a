// The 1 MiB real-mode address space shared by host code and module code.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kavo {

// A real-mode far pointer as stored in memory: offset word, then segment word.
struct FarPtr {
  uint16_t off = 0;
  uint16_t seg = 0;

  constexpr bool IsNull() const { return off == 0 && seg == 0; }
  constexpr uint32_t Linear() const { return (uint32_t{seg} << 4) + off; }
  constexpr FarPtr operator+(uint16_t delta) const {
    return FarPtr{static_cast<uint16_t>(off + delta), seg};
  }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};
static_assert(sizeof(FarPtr) == 4);

constexpr FarPtr MakeFar(uint16_t seg, uint16_t off) { return FarPtr{off, seg}; }

class Memory {
 public:
  static constexpr uint32_t kSize = 0x100000;

  Memory() { bytes_.fill(0); }

  // Linear addresses wrap at 1 MiB, as with the A20 gate off.
  static constexpr uint32_t Wrap(uint32_t linear) { return linear & (kSize - 1); }

  uint8_t Read8(uint32_t linear) const { return bytes_[Wrap(linear)]; }
  uint16_t Read16(uint32_t linear) const {
    return static_cast<uint16_t>(Read8(linear) | (Read8(linear + 1) << 8));
  }
  uint32_t Read32(uint32_t linear) const {
    return Read16(linear) | (static_cast<uint32_t>(Read16(linear + 2)) << 16);
  }
  // A write that changes nothing is not marked.
  void Write8(uint32_t linear, uint8_t value) {
    linear = Wrap(linear);
    if (bytes_[linear] == value) return;
    bytes_[linear] = value;
    MarkParagraph(linear >> 4);
  }
  void Write16(uint32_t linear, uint16_t value) {
    Write8(linear, static_cast<uint8_t>(value));
    Write8(linear + 1, static_cast<uint8_t>(value >> 8));
  }
  void Write32(uint32_t linear, uint32_t value) {
    Write16(linear, static_cast<uint16_t>(value));
    Write16(linear + 2, static_cast<uint16_t>(value >> 16));
  }

  uint8_t Read8(FarPtr p) const { return Read8(p.Linear()); }
  uint16_t Read16(FarPtr p) const { return Read16(p.Linear()); }
  uint32_t Read32(FarPtr p) const { return Read32(p.Linear()); }
  void Write8(FarPtr p, uint8_t v) { Write8(p.Linear(), v); }
  void Write16(FarPtr p, uint16_t v) { Write16(p.Linear(), v); }
  void Write32(FarPtr p, uint32_t v) { Write32(p.Linear(), v); }

  FarPtr ReadFar(FarPtr p) const { return FarPtr{Read16(p), Read16(p + 2)}; }
  void WriteFar(FarPtr p, FarPtr value) {
    Write16(p, value.off);
    Write16(p + 2, value.seg);
  }

  // A record laid out in memory. The record must lie wholly below 1 MiB.
  template <class T>
  T& Ref(FarPtr p) {
    static_assert(std::is_trivially_copyable_v<T>);
    const uint32_t linear = p.Linear();
    assert(linear + sizeof(T) <= kSize);
    assert(linear % alignof(T) == 0);
    MarkWritten(linear, sizeof(T));
    return *reinterpret_cast<T*>(bytes_.data() + linear);
  }
  template <class T>
  const T& Ref(FarPtr p) const {
    const uint32_t linear = p.Linear();
    assert(linear + sizeof(T) <= kSize);
    assert(linear % alignof(T) == 0);
    return *reinterpret_cast<const T*>(bytes_.data() + linear);
  }

  // A byte range that must lie wholly below 1 MiB; taken as written.
  std::span<uint8_t> Span(uint32_t linear, uint32_t size) {
    assert(linear <= kSize && size <= kSize - linear);
    MarkWritten(linear, size);
    return {bytes_.data() + linear, size};
  }
  std::span<const uint8_t> ConstSpan(uint32_t linear, uint32_t size) const {
    assert(linear <= kSize && size <= kSize - linear);
    return {bytes_.data() + linear, size};
  }
  std::span<uint8_t> Span(FarPtr p, uint32_t size) { return Span(p.Linear(), size); }

  // Bytes from p on, at rising linear addresses (wrapping at 1 MiB).
  void Fill(FarPtr p, uint32_t size, uint8_t value) {
    const uint32_t linear = p.Linear();
    if (linear <= kSize && size <= kSize - linear) {
      std::memset(bytes_.data() + linear, value, size);
      MarkWritten(linear, size);
      return;
    }
    for (uint32_t i = 0; i < size; ++i) Write8(linear + i, value);
  }
  void CopyIn(FarPtr p, std::span<const uint8_t> data) {
    const uint32_t linear = p.Linear();
    if (linear <= kSize && data.size() <= kSize - linear) {
      if (!data.empty()) std::memcpy(bytes_.data() + linear, data.data(), data.size());
      MarkWritten(linear, static_cast<uint32_t>(data.size()));
      return;
    }
    for (size_t i = 0; i < data.size(); ++i) Write8(linear + i, data[i]);
  }
  void CopyIn(FarPtr p, std::string_view text) {
    CopyIn(p, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  // Writes text and a terminating NUL.
  void WriteString(FarPtr p, std::string_view text) {
    CopyIn(p, text);
    Write8(p.Linear() + text.size(), 0);
  }
  // Reads a NUL-terminated string, at most max_len bytes.
  std::string ReadString(FarPtr p, size_t max_len = 0xFFFF) const {
    std::string out;
    for (size_t i = 0; i < max_len; ++i) {
      const uint8_t c = Read8(p.Linear() + static_cast<uint32_t>(i));
      if (c == 0) break;
      out.push_back(static_cast<char>(c));
    }
    return out;
  }

  // The whole space, for the CPU's page table and for the display. A writer through it marks
  // what it wrote.
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

  // Writes above conventional memory (text VRAM, the planes, the adapters' area) are noted by
  // 16-byte paragraph, so that a reader of a region there (the display) learns what may have
  // changed without comparing it with a copy. Below it (the program's records, the heap) nothing
  // reads them, and none are kept.
  static constexpr uint32_t kParagraphs = kSize / 16;
  static constexpr uint32_t kMarkedFrom = 0xA0000;
  void MarkParagraph(uint32_t paragraph) {
    if (paragraph < kMarkedFrom / 16) return;
    written_[paragraph / 64] |= uint64_t{1} << (paragraph % 64);
    any_written_ = true;
  }
  void MarkWritten(uint32_t linear, uint32_t size) {
    linear = Wrap(linear);
    if (size == 0 || linear + size <= kMarkedFrom) return;
    any_written_ = true;
    const uint32_t first = std::max(linear, kMarkedFrom) >> 4;
    const uint32_t last = Wrap(linear + size - 1) >> 4;
    if (size >= kSize || last < first) {
      written_.fill(~uint64_t{0});
      return;
    }
    // A word of marks at a time: a record of a few KiB is a handful of stores.
    const uint32_t first_word = first / 64;
    const uint32_t last_word = last / 64;
    const uint64_t head = ~uint64_t{0} << (first % 64);
    const uint64_t tail = ~uint64_t{0} >> (63 - last % 64);
    if (first_word == last_word) {
      written_[first_word] |= head & tail;
      return;
    }
    written_[first_word] |= head;
    for (uint32_t w = first_word + 1; w < last_word; ++w) written_[w] = ~uint64_t{0};
    written_[last_word] |= tail;
  }
  // Whether anything was marked since the last call: a reader that takes every region it reads
  // after a true answer need not look at the marks after a false one.
  bool TakeAnyWritten() { return std::exchange(any_written_, false); }
  // Calls seen(paragraph) for paragraphs of [first, end) written since the last call for it, in
  // rising order, and forgets them all. seen returns the next paragraph it wants to hear of:
  // written paragraphs below it are passed over (a reader by rows needs one per row).
  template <class Seen>
  void TakeWritten(uint32_t first, uint32_t end, Seen&& seen) {
    uint32_t wanted = first;  // the next paragraph seen wants to hear of
    for (uint32_t word = first / 64; word * 64 < end; ++word) {
      uint64_t bits = written_[word];
      if (bits == 0) continue;
      // Only the bits inside [first, end) are taken.
      const uint32_t base = word * 64;
      if (base < first) bits &= ~uint64_t{0} << (first - base);
      if (base + 64 > end) bits &= ~uint64_t{0} >> (base + 64 - end);
      written_[word] &= ~bits;
      while (wanted < base + 64) {
        if (wanted > base) bits &= ~uint64_t{0} << (wanted - base);
        if (bits == 0) break;
        const uint32_t paragraph = base + static_cast<uint32_t>(std::countr_zero(bits));
        wanted = std::max<uint32_t>(seen(paragraph), paragraph + 1);
      }
    }
  }

 private:
  alignas(4096) std::array<uint8_t, kSize> bytes_;
  std::array<uint64_t, kParagraphs / 64> written_{};
  bool any_written_ = false;
};

}  // namespace kavo
