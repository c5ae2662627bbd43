#include "platform/frame_codec.h"

#include <algorithm>
#include <cstring>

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
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (!inBody_) {
            const qsizetype take = std::min<qsizetype>(4 - headerFill_, left);
            std::memcpy(header_ + headerFill_, p, std::size_t(take));
            headerFill_ += take;
            p += take;
            left -= take;
            if (headerFill_ < 4) break;
            const auto* h = reinterpret_cast<const unsigned char*>(header_);
            const std::uint32_t size = (std::uint32_t(h[0]) << 24) | (std::uint32_t(h[1]) << 16) |
                                       (std::uint32_t(h[2]) << 8) | std::uint32_t(h[3]);
            headerFill_ = 0;
            if (size > maxFrameSize_) {
                error_ = QByteArray("frame of ") + QByteArray::number(size) + " bytes exceeds the limit of " +
                         QByteArray::number(maxFrameSize_);
                return messages;
            }
            inBody_ = true;
            expected_ = qsizetype(size);
            body_ = QByteArray();
            body_.reserve(expected_);
        }
        const qsizetype take = std::min<qsizetype>(expected_ - body_.size(), left);
        body_.append(p, take);
        p += take;
        left -= take;
        if (body_.size() < expected_) break;
        messages.push_back(std::move(body_));
        body_ = QByteArray();
        inBody_ = false;
    }
    return messages;
}

}  // namespace tessarin
