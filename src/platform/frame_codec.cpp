/*
 * Turns messages into length-prefixed frames and a byte stream back into messages. feed and
 * readFrom wrap their source in a reader for pull, which alternates between header and body and
 * keeps partial progress in the members, so a frame may arrive in pieces of any size. Large bodies
 * read from a device may reuse the previous buffer through spare_. An oversized length stops the
 * decoder for good.
 */
#include "platform/frame_codec.h"

#include "common/large_pages.h"

#include <QIODevice>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessarin {

namespace {

// A larger buffer is never kept as the spare: it would stay resident beside
// everything built from its message, and for a 100 MB answer that overlap
// is the load's peak.
constexpr qsizetype kMaxSpareSize = qsizetype(64) << 20;

}  // namespace

QByteArray encodeFrame(const QByteArray& payload) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    QByteArray frame;
    frame.reserve(payload.size() + 4);
    // Highest byte first: a payload of 300 bytes starts with 00 00 01 2C.
    frame.append(static_cast<char>((size >> 24) & 0xFF));
    frame.append(static_cast<char>((size >> 16) & 0xFF));
    frame.append(static_cast<char>((size >> 8) & 0xFF));
    frame.append(static_cast<char>(size & 0xFF));
    frame.append(payload);
    return frame;
}

std::vector<QByteArray> FrameDecoder::feed(const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    return pull([&](char* to, qsizetype most) {
        // Once the bytes are used up this gives 0, which ends the loop in pull.
        const qsizetype take = std::min(most, left);
        std::memcpy(to, p, std::size_t(take));
        p += take;
        left -= take;
        return take;
    }, false);
}

std::vector<QByteArray> FrameDecoder::readFrom(QIODevice& device) {
    // A failed read gives -1; counted as 0, it cannot move the fill counters backwards.
    return pull([&](char* to, qsizetype most) { return std::max<qsizetype>(0, device.read(to, most)); }, true);
}

QByteArray FrameDecoder::takeSpare(qsizetype need) {
    // Moved out, not copied: a second reference here would make isDetached false even after every
    // receiver has let go. For a need of 10 MB, a capacity from 10 to 20 MB is accepted.
    QByteArray spare = std::exchange(spare_, QByteArray());
    if (spare.isDetached() && spare.capacity() >= need && spare.capacity() <= 2 * need) return spare;
    return {};
}

std::vector<QByteArray> FrameDecoder::pull(const Reader& read, bool prefault) {
    std::vector<QByteArray> messages;
    // After a refused length the start of the next header is unknown, so decoding cannot resume.
    if (error_) return messages;
    while (true) {
        if (!inBody_) {
            // The header itself may be split: with three bytes here, the next call asks for one.
            headerFill_ += read(header_ + headerFill_, 4 - headerFill_);
            if (headerFill_ < 4) break;
            const auto* h = reinterpret_cast<const unsigned char*>(header_);
            const std::uint32_t size = (std::uint32_t(h[0]) << 24) | (std::uint32_t(h[1]) << 16) |
                                       (std::uint32_t(h[2]) << 8) | std::uint32_t(h[3]);
            headerFill_ = 0;
            // Checked before the body is allocated, so a bad length costs no memory. Messages
            // completed earlier in this call are still returned.
            if (size > maxFrameSize_) {
                error_ = QByteArray("frame of ") + QByteArray::number(size) + " bytes exceeds the limit of " +
                         QByteArray::number(maxFrameSize_);
                return messages;
            }
            inBody_ = true;
            expected_ = qsizetype(size);
            bodyFill_ = 0;
            body_ = prefault && keepsSpare_ && expected_ >= kPrefaultSize ? takeSpare(expected_ + kTailRoom)
                                                                           : QByteArray();
            const bool reused = !body_.isNull();
            // Reserving the tail room first lets the resize below stay within one allocation.
            if (!reused) body_.reserve(expected_ + kTailRoom);
            body_.resize(expected_);
            if (prefault && !reused && expected_ >= kPrefaultSize) {
                const char* data = body_.constData();
                const auto bytes = std::size_t(expected_);
                adviseLargePages(data, bytes);
                QThreadPool::globalInstance()->start([data, bytes] { prefaultPages(data, bytes); });
            }
        }
        // A frame of length 0 skips the read and comes out as an empty message.
        if (bodyFill_ < expected_) {
            const qsizetype got = read(body_.data() + bodyFill_, expected_ - bodyFill_);
            bodyFill_ += got;
            if (bodyFill_ < expected_) break;
        }
        // Shares the bytes with the message instead of copying them, and must precede the move,
        // which empties body_.
        if (prefault && keepsSpare_ && expected_ >= kPrefaultSize && expected_ <= kMaxSpareSize) spare_ = body_;
        messages.push_back(std::move(body_));
        body_ = QByteArray();
        bodyFill_ = 0;
        inBody_ = false;
    }
    return messages;
}

}  // namespace tessarin
