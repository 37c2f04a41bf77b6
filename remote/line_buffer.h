#pragma once
// Splits a byte stream into lines of at most a given length. Bytes are appended as they arrive;
// complete lines are taken out one by one. A line that grows past the limit before its newline
// arrives makes the buffer overflowed for good: the peer is no longer trusted to be in step.
// A '\r' just before the newline is not counted against the limit.
#include <cstddef>
#include <string>
#include <string_view>

namespace vq::remote {

inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;  // 1 MiB, newline excluded

class CLineBuffer {
  public:
    explicit CLineBuffer(std::size_t maxLine = kMaxLineBytes) : m_maxLine(maxLine) {}

    void Append(std::string_view bytes);
    // The next complete line without its newline; false when there is none (yet).
    bool TakeLine(std::string* line);
    // Whether TakeLine would give a line now.
    bool HasLine();
    bool Overflowed();
    // Bytes after the last newline received: a line begun but not ended.
    bool HasPartialLine() const { return m_buffer.size() > m_tail; }
    // Bytes held: complete lines not taken yet and the partial one.
    std::size_t Buffered() const { return m_buffer.size() - m_start; }

  private:
    // Finds the next line's end, or marks the buffer overflowed; npos when there is none.
    std::size_t FindLineEnd();
    void SetOverflowed();

    std::size_t m_maxLine;
    std::string m_buffer;
    std::size_t m_start = 0;  // where the first untaken line begins
    std::size_t m_scan = 0;   // up to here no newline was found
    std::size_t m_tail = 0;   // just after the last newline received
    bool m_overflowed = false;
};

}  // namespace vq::remote
