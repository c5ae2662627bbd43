#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessarin {

// The pipe's wire framing, shared by the application and tessarinCore: each
// message is a 4-byte big-endian length followed by that many bytes of UTF-8
// JSON. A length above kMaxFrameSize is a protocol error: the reader stops.
inline constexpr std::uint32_t kMaxFrameSize = 64u * 1024u * 1024u;

QByteArray encodeFrame(const QByteArray& payload);

class FrameDecoder final {
public:
    FrameDecoder() = default;
    // A decoder with a lower limit, for channels that carry small messages.
    explicit FrameDecoder(std::uint32_t maxFrameSize) : maxFrameSize_(maxFrameSize) {}

    // Appends bytes and returns the messages completed by them. After an
    // oversized length, error() is set and nothing more is decoded.
    std::vector<QByteArray> feed(const QByteArray& bytes);

    [[nodiscard]] bool hasError() const { return error_.has_value(); }
    [[nodiscard]] const std::optional<QByteArray>& error() const { return error_; }
    [[nodiscard]] qsizetype buffered() const { return buffer_.size() - offset_; }

private:
    std::uint32_t maxFrameSize_ = kMaxFrameSize;
    QByteArray buffer_;
    qsizetype offset_ = 0;
    std::optional<QByteArray> error_;
};

}  // namespace tessarin
