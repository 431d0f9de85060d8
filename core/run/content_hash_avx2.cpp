// Compiled with -mavx2 where KOVALDE_HASH_AVX2 is set: nothing but XXH3's own static functions may
// live here, so that no instruction of this file runs on a processor without AVX2 unless the
// caller has checked.

#include "core/run/content_hash_avx2.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kovalde {

void content_hash_update_avx2(void* state, const void* data, std::size_t size) {
    XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, size);
}

std::uint64_t content_hash_digest_avx2(const void* state) {
    return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state));
}

}  // namespace kovalde
