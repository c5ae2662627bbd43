#include "platform/frame_codec.h"

namespace tessarin {

QByteArray encodeFrame(const QByteArray& payload) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    QByteArray frame;
    frame.reserve(payload.size() + 4);
    frame.append(static_cast<char>((size >> 24) & 0xFF));
    frame.append(static_cast<char>((size >> 16) & 0xFF));
    frame.append(static_cast<char>((size >> 8) & 0xFF));
    frame.append(static_cast<char>(size & 0xFF));
    frame.append(payload);
    return frame;
}

std::vector<QByteArray> FrameDecoder::feed(const QByteArray& bytes) {
    std::vector<QByteArray> messages;
    if (error_) return messages;
    buffer_.append(bytes);
    for (;;) {
        if (buffer_.size() - offset_ < 4) break;
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.constData() + offset_);
        const std::uint32_t size = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                   (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
        if (size > maxFrameSize_) {
            error_ = QByteArray("frame of ") + QByteArray::number(size) + " bytes exceeds the limit of " +
                     QByteArray::number(maxFrameSize_);
            buffer_.clear();
            offset_ = 0;
            return messages;
        }
        if (buffer_.size() - offset_ - 4 < qsizetype(size)) break;
        messages.push_back(buffer_.mid(offset_ + 4, size));
        offset_ += 4 + size;
    }
    // Compact once the consumed prefix dominates, so big streams stay linear.
    if (offset_ > 0 && offset_ * 2 >= buffer_.size()) {
        buffer_.remove(0, offset_);
        offset_ = 0;
    }
    return messages;
}

}  // namespace tessarin
