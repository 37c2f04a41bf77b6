#pragma once
// The numbered packets the test publisher writes and the reader checks: packet `seq` carries
// a payload whose length and words follow from its number alone, so a packet that is lost,
// repeated, reordered or torn shows.
#include <cstdint>

namespace vq::test {

// 1 ... 64 words: long enough for the ring to wrap within a test, varied enough that a
// reader that mis-steps through the chain of packet starts loses the numbering.
inline std::uint32_t PayloadWords(std::uint32_t seq) {
    return 1u + seq % 64u;
}

inline std::uint32_t PayloadWord(std::uint32_t seq, std::uint32_t k) {
    return k == 0 ? seq : seq * 2654435761u + k;  // wraps modulo 2^32 by design
}

}  // namespace vq::test
