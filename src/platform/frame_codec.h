#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace tessarin {

// The pipe's wire framing, shared by the application and tessarinCore: each
// message is a 4-byte big-endian length followed by that many bytes of UTF-8
// JSON. A length above kMaxFrameSize is a protocol error: the reader stops.
// Both ends read this one limit: it leaves room for a getProxies answer of a
// 100,000-proxy subscription whose groups each list every proxy (about
// 100 MB) with as much again to spare.
inline constexpr std::uint32_t kMaxFrameSize = 256u * 1024u * 1024u;

QByteArray encodeFrame(const QByteArray& payload);

class FrameDecoder final {
public:
    FrameDecoder() = default;
    // A decoder with a lower limit, for channels that carry small messages.
    explicit FrameDecoder(std::uint32_t maxFrameSize) : maxFrameSize_(maxFrameSize) {}

    // Appends bytes and returns the messages completed by them. After an
    // oversized length, error() is set and nothing more is decoded.
    std::vector<QByteArray> feed(const QByteArray& bytes);
    // Reads what the device holds straight into the message's own buffer,
    // with no copy of everything available in between; the same result as
    // feed(device.readAll()).
    std::vector<QByteArray> readFrom(QIODevice& device);

    // Spare bytes kept after each message's end, so that a vectorised JSON
    // parser can read it in place.
    static constexpr qsizetype kTailRoom = 64;
    // From this size on, a message read from a device has its buffer faulted
    // in on a worker while it arrives: a reader on the UI thread then copies
    // into ready pages.
    static constexpr qsizetype kPrefaultSize = qsizetype(1) << 20;

    [[nodiscard]] bool hasError() const { return error_.has_value(); }
    [[nodiscard]] const std::optional<QByteArray>& error() const { return error_; }
    [[nodiscard]] qsizetype buffered() const { return headerFill_ + bodyFill_; }

    // Keeps the buffer of the last large message read from a device, to
    // take the next one of about its size once every holder of the last has
    // let it go: answers come in bursts, and a fresh buffer above the
    // allocator's mapping threshold (32 MB) faults in every page again.
    // Whoever turns this on drops the spare when the burst is over.
    void keepSpare(bool on) {
        keepsSpare_ = on;
        if (!on) dropSpare();
    }
    [[nodiscard]] bool hasSpare() const { return !spare_.isNull(); }
    void dropSpare() { spare_ = QByteArray(); }

private:
    // Fills header and body from `read(destination, most)`, which returns the
    // bytes it wrote (0: nothing more now). With `prefault`, a large body's
    // pages are faulted in on a worker as it arrives.
    using Reader = std::function<qsizetype(char*, qsizetype)>;
    std::vector<QByteArray> pull(const Reader& read, bool prefault);
    // The spare, when nothing else holds it and it fits `need` bytes without
    // being more than twice that; else nothing, and the spare is let go.
    QByteArray takeSpare(qsizetype need);

    // Each message is gathered in its own buffer, sized once from its header,
    // and handed out as it is: a 20 MB answer is never copied whole.
    std::uint32_t maxFrameSize_ = kMaxFrameSize;
    char header_[4] = {};
    qsizetype headerFill_ = 0;
    bool inBody_ = false;
    qsizetype expected_ = 0;
    qsizetype bodyFill_ = 0;
    QByteArray body_;
    bool keepsSpare_ = false;
    QByteArray spare_;  // shared with the last large message while it lives
    std::optional<QByteArray> error_;
};

}  // namespace tessarin
