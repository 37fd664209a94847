// A fast 64-bit hash of a block of machine state (64 KiB of RAM after every
// play call), for spotting a state that has been seen before. Not
// cryptographic: a hit is always checked against a kept copy of the state.
//
// Eight 64-bit lanes take one 8-byte word each per 64-byte stripe: the word
// XOR a key that depends on lane and stripe, its two 32-bit halves
// multiplied into the lane, the word itself added to the neighbour lane. The
// stripe loop maps onto SSE2 (four registers of two lanes); the scalar path
// gives the same values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zirpel {

std::uint64_t state_hash(const void* data, std::size_t size, std::uint64_t seed = 0);

// The scalar reference of the same function.
std::uint64_t state_hash_scalar(const void* data, std::size_t size, std::uint64_t seed = 0);

}  // namespace zirpel
