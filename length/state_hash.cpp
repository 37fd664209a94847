#include "length/state_hash.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zirpel {

namespace {

constexpr std::uint64_t kStripeStep = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kMix1 = 0xBF58476D1CE4E5B9ull;
constexpr std::uint64_t kMix2 = 0x94D049BB133111EBull;
constexpr std::uint64_t kLaneKeys[8] = {
    0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull,
    0x452821E638D01377ull, 0xBE5466CF34E90C6Cull, 0xC0AC29B7C97C50DDull, 0x3F84D5B5B5470917ull,
};

std::uint64_t avalanche(std::uint64_t v) {
    v ^= v >> 30;
    v *= kMix1;
    v ^= v >> 27;
    v *= kMix2;
    v ^= v >> 31;
    return v;
}

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

void stripe_scalar(std::uint64_t acc[8], const std::uint8_t* p, std::uint64_t stripe_key) {
    for (int j = 0; j < 8; ++j) {
        const std::uint64_t w = load64(p + 8 * j);
        const std::uint64_t d = w ^ (kLaneKeys[j] + stripe_key);
        acc[j] += (d & 0xFFFFFFFFull) * (d >> 32);
        acc[j ^ 1] += w;
    }
}

std::uint64_t finish(const std::uint64_t acc[8], const std::uint8_t* tail, std::size_t tail_size,
                     std::size_t size, std::uint64_t seed) {
    std::uint64_t h = avalanche(seed ^ (size * kStripeStep));
    for (int j = 0; j < 8; ++j) h = avalanche(h ^ acc[j]) + static_cast<std::uint64_t>(j);
    for (std::size_t i = 0; i < tail_size; ++i) h = avalanche(h ^ (tail[i] + (i << 8)));
    return h;
}

void init_lanes(std::uint64_t acc[8], std::uint64_t seed) {
    for (int j = 0; j < 8; ++j) acc[j] = kLaneKeys[7 - j] ^ seed;
}

}  // namespace

std::uint64_t state_hash_scalar(const void* data, std::size_t size, std::uint64_t seed) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t acc[8];
    init_lanes(acc, seed);
    const std::size_t stripes = size / 64;
    for (std::size_t t = 0; t < stripes; ++t) stripe_scalar(acc, p + 64 * t, t * kStripeStep);
    return finish(acc, p + 64 * stripes, size % 64, size, seed);
}

std::uint64_t state_hash(const void* data, std::size_t size, std::uint64_t seed) {
#if defined(__SSE2__)
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t init[8];
    init_lanes(init, seed);
    __m128i acc[4], keys[4];
    for (int v = 0; v < 4; ++v) {
        acc[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(init + 2 * v));
        keys[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneKeys + 2 * v));
    }
    const std::size_t stripes = size / 64;
    for (std::size_t t = 0; t < stripes; ++t) {
        const __m128i stripe_key = _mm_set1_epi64x(static_cast<long long>(t * kStripeStep));
        for (int v = 0; v < 4; ++v) {
            const __m128i w =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * t + 16 * v));
            const __m128i d = _mm_xor_si128(w, _mm_add_epi64(keys[v], stripe_key));
            const __m128i product = _mm_mul_epu32(d, _mm_srli_epi64(d, 32));
            // Lane j ^ 1 of the word: the other half of the same register.
            const __m128i swapped = _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 0, 3, 2));
            acc[v] = _mm_add_epi64(acc[v], _mm_add_epi64(product, swapped));
        }
    }
    std::uint64_t lanes[8];
    for (int v = 0; v < 4; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2 * v), acc[v]);
    return finish(lanes, p + 64 * stripes, size % 64, size, seed);
#else
    return state_hash_scalar(data, size, seed);
#endif
}

}  // namespace zirpel
