#pragma once

#include <cstddef>
#include <cstdint>

// xxHash's XXH3, compiled into the core from its header alone, so that no build needs its library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kovalde {

// A fast 64-bit digest of a stream of bytes, fed piece by piece. Two reads of the same file give
// the same digest; a file rewritten between them almost surely does not.
class ContentHash {
  public:
    ContentHash() {
        XXH3_INITSTATE(&state_);
        XXH3_64bits_reset(&state_);
    }
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    void update(const void* data, std::size_t size) { XXH3_64bits_update(&state_, data, size); }
    std::uint64_t digest() const { return XXH3_64bits_digest(&state_); }

  private:
    XXH3_state_t state_;
};

}  // namespace kovalde
