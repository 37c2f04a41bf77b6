#include "remote/line_buffer.h"

namespace vq::remote {

void CLineBuffer::Append(std::string_view bytes) {
    if (m_overflowed) {
        return;
    }
    // Taken lines are dropped before the buffer grows, so it holds at most one partial line
    // plus what arrived with it.
    if (m_start > 0) {
        m_buffer.erase(0, m_start);
        m_scan -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes);
}

bool CLineBuffer::TakeLine(std::string* line) {
    if (m_overflowed) {
        return false;
    }
    const std::size_t newline = m_buffer.find('\n', m_scan);
    if (newline == std::string::npos) {
        m_scan = m_buffer.size();
        if (m_buffer.size() - m_start > m_maxLine) {
            m_overflowed = true;
            m_buffer.clear();
            m_start = m_scan = 0;
        }
        return false;
    }
    if (newline - m_start > m_maxLine) {
        m_overflowed = true;
        m_buffer.clear();
        m_start = m_scan = 0;
        return false;
    }
    line->assign(m_buffer, m_start, newline - m_start);
    m_start = newline + 1;
    m_scan = m_start;
    return true;
}

}  // namespace vq::remote
