#pragma once

#include <cstddef>
#include <cstdint>

// XXH3 built for AVX2, in a file of its own that only that build's compiler flags reach. The
// state is ContentHash's. Called only where the processor has AVX2.
namespace kovalde {

void content_hash_update_avx2(void* state, const void* data, std::size_t size);
std::uint64_t content_hash_digest_avx2(const void* state);

}  // namespace kovalde
