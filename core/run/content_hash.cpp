/*
 * Keeps an XXH3 state inside the object's own buffer and feeds it through either the baseline or
 * the AVX2 build of the same algorithm. Both work on the same state and give the same digest, so
 * the choice affects speed alone.
 */
#include "core/run/content_hash.h"

#include <new>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "core/run/content_hash_avx2.h"

namespace kovalde {
namespace {

static_assert(sizeof(XXH3_state_t) <= 640 && alignof(XXH3_state_t) <= 64,
              "ContentHash::state_ must hold XXH3's state");

#if KOVALDE_HASH_AVX2
// XXH3 takes twice the pace with AVX2, which the baseline of the builds lacks; the processor
// decides at run time.
bool use_avx2() {
    // Asked once per process; the language makes this initialisation safe between threads.
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
}
#endif

}  // namespace

ContentHash::ContentHash() {
    auto* state = new (state_) XXH3_state_t;
    // Must precede the first reset, which reads fields that placement new left unset.
    XXH3_INITSTATE(state);
    XXH3_64bits_reset(state);
}

void ContentHash::update(const void* data, std::size_t size) {
#if KOVALDE_HASH_AVX2
    if (use_avx2()) {
        content_hash_update_avx2(state_, data, size);
        return;
    }
#endif
    XXH3_64bits_update(std::launder(reinterpret_cast<XXH3_state_t*>(state_)), data, size);
}

std::uint64_t ContentHash::digest() const {
#if KOVALDE_HASH_AVX2
    if (use_avx2())
        return content_hash_digest_avx2(state_);
#endif
    return XXH3_64bits_digest(std::launder(reinterpret_cast<const XXH3_state_t*>(state_)));
}

}  // namespace kovalde
