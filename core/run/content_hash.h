#pragma once

#include <cstddef>
#include <cstdint>

namespace kovalde {

// A fast 64-bit digest of a stream of bytes, fed piece by piece: xxHash's XXH3, compiled into the
// core from its header alone, so that no build needs its library. Two reads of the same file give
// the same digest; a file rewritten between them almost surely does not.
class ContentHash {
  public:
    ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    void update(const void* data, std::size_t size);
    std::uint64_t digest() const;

  private:
    // XXH3's state, which only content_hash.cpp knows; the size is checked there.
    alignas(64) unsigned char state_[640];
};

}  // namespace kovalde
