#include "remote/line_buffer.h"

namespace vq::remote {

void CLineBuffer::Append(std::string_view bytes) {
    if (m_overflowed) {
        return;
    }
    // Taken lines are dropped before the buffer grows, so it holds only what is not taken yet.
    if (m_start > 0) {
        m_buffer.erase(0, m_start);
        m_scan -= m_start;
        m_tail = m_tail > m_start ? m_tail - m_start : 0;
        m_start = 0;
    }
    const std::size_t last = bytes.rfind('\n');
    if (last != std::string_view::npos) {
        m_tail = m_buffer.size() + last + 1;
    }
    m_buffer.append(bytes);
}

void CLineBuffer::SetOverflowed() {
    m_overflowed = true;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_start = m_scan = m_tail = 0;
}

std::size_t CLineBuffer::FindLineEnd() {
    if (m_overflowed) {
        return std::string::npos;
    }
    const std::size_t newline = m_buffer.find('\n', m_scan);
    if (newline == std::string::npos) {
        m_scan = m_buffer.size();
        std::size_t length = m_buffer.size() - m_start;
        if (length > 0 && m_buffer.back() == '\r') {
            --length;  // its newline may be the next byte
        }
        if (length > m_maxLine) {
            SetOverflowed();
        }
        return std::string::npos;
    }
    std::size_t length = newline - m_start;
    if (length > 0 && m_buffer[newline - 1] == '\r') {
        --length;
    }
    if (length > m_maxLine) {
        SetOverflowed();
        return std::string::npos;
    }
    m_scan = newline;
    return newline;
}

bool CLineBuffer::HasLine() {
    return FindLineEnd() != std::string::npos;
}

bool CLineBuffer::Overflowed() {
    (void)FindLineEnd();  // a partial line past the limit is found without waiting for more
    return m_overflowed;
}

bool CLineBuffer::TakeLine(std::string* line) {
    const std::size_t newline = FindLineEnd();
    if (newline == std::string::npos) {
        return false;
    }
    line->assign(m_buffer, m_start, newline - m_start);
    m_start = newline + 1;
    m_scan = m_start;
    return true;
}

}  // namespace vq::remote
