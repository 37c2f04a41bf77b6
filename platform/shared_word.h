#pragma once
// 32-bit atomic operations on words of a shared area that another process writes too.
// The areas are little-endian by contract; this build only targets little-endian hosts.
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the shared layouts are little-endian");

namespace vq::platform {

// Returns the value the word held before; the exchange happened when it equals `expected`.
inline std::uint32_t AtomicCompareExchange(std::uint32_t* word, std::uint32_t expected,
                                           std::uint32_t desired) {
    __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return expected;
}

inline std::uint32_t AtomicExchange(std::uint32_t* word, std::uint32_t value) {
    return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}

inline std::uint32_t AtomicAdd(std::uint32_t* word, std::uint32_t value) {
    return __atomic_add_fetch(word, value, __ATOMIC_SEQ_CST);
}

// A count that guards data written before it: acquire pairs with the writer's release.
inline std::uint32_t LoadAcquire(const std::uint32_t* word) {
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

inline std::uint32_t LoadRelaxed(const std::uint32_t* word) {
    return __atomic_load_n(word, __ATOMIC_RELAXED);
}

inline void StoreRelease(std::uint32_t* word, std::uint32_t value) {
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

inline void StoreRelaxed(std::uint32_t* word, std::uint32_t value) {
    __atomic_store_n(word, value, __ATOMIC_RELAXED);
}

// Word at a byte offset of an area; offsets of the interface are all multiples of 4.
inline const std::uint32_t* WordAt(const std::uint8_t* base, std::size_t offset) {
    return reinterpret_cast<const std::uint32_t*>(base + offset);
}
inline std::uint32_t* WordAt(std::uint8_t* base, std::size_t offset) {
    return reinterpret_cast<std::uint32_t*>(base + offset);
}

inline std::uint32_t ReadWord(const std::uint8_t* base, std::size_t offset) {
    return LoadRelaxed(WordAt(base, offset));
}
inline void WriteWord(std::uint8_t* base, std::size_t offset, std::uint32_t value) {
    StoreRelaxed(WordAt(base, offset), value);
}

}  // namespace vq::platform
