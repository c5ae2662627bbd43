#include "platform/frame_codec.h"

#include <QBuffer>

#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace tessarin {
namespace {

TEST(FrameCodec, SplitAndJoinedChunks) {
    const QByteArray a = R"({"id":"1"})";
    const QByteArray b = QByteArray(70000, 'x');
    const QByteArray stream = encodeFrame(a) + encodeFrame(b) + encodeFrame(QByteArray());
    EXPECT_EQ(encodeFrame(a).left(4), QByteArray("\x00\x00\x00\x0a", 4));

    // Byte by byte, and all at once, give the same messages.
    FrameDecoder slow;
    std::vector<QByteArray> got;
    for (char c : stream) {
        for (auto& m : slow.feed(QByteArray(1, c))) got.push_back(m);
    }
    FrameDecoder fast;
    EXPECT_EQ(fast.feed(stream), got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], b);
    EXPECT_TRUE(got[2].isEmpty());
    EXPECT_EQ(slow.buffered(), 0);
}

TEST(FrameCodec, ReadingFromADeviceGivesWhatFeedingGivesWithRoomAfterEachMessage) {
    const QByteArray stream = encodeFrame(R"({"id":"1"})") + encodeFrame(QByteArray(70000, 'y')) +
                              encodeFrame(QByteArray()) + encodeFrame("tail");
    FrameDecoder fed;
    const auto expected = fed.feed(stream);
    ASSERT_EQ(expected.size(), 4u);
    // The bytes arrive in uneven pieces, as a socket hands them over.
    QByteArray arrived;
    QBuffer device(&arrived);
    ASSERT_TRUE(device.open(QIODevice::ReadWrite));
    FrameDecoder read;
    std::vector<QByteArray> got;
    for (qsizetype at = 0, step = 1; at < stream.size(); at += step, step = step * 3 + 1) {
        const qint64 position = device.pos();
        device.seek(arrived.size());
        device.write(stream.mid(at, step));
        device.seek(position);
        for (auto& m : read.readFrom(device)) got.push_back(std::move(m));
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(read.buffered(), 0);
    for (const auto& m : got) EXPECT_GE(m.capacity() - m.size(), FrameDecoder::kTailRoom);
}

// A large message's buffer serves the next one of about its size only once
// nobody holds the last message: a message still held keeps its bytes.
TEST(FrameCodec, ALargeMessagesBufferIsReusedOnlyOnceReleased) {
    const qsizetype large = 3 * FrameDecoder::kPrefaultSize;
    const auto readOne = [](FrameDecoder& decoder, qsizetype size, char fill) {
        QByteArray bytes = encodeFrame(QByteArray(size, fill));
        QBuffer device(&bytes);
        EXPECT_TRUE(device.open(QIODevice::ReadOnly));
        auto got = decoder.readFrom(device);
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? QByteArray() : std::move(got.front());
    };
    FrameDecoder decoder;
    decoder.keepSpare(true);

    QByteArray first = readOne(decoder, large, 'a');
    QByteArray second = readOne(decoder, large + 10, 'b');
    EXPECT_NE(second.constData(), first.constData());
    EXPECT_EQ(first, QByteArray(large, 'a'));

    const char* const secondBuffer = second.constData();
    second = QByteArray();
    QByteArray third = readOne(decoder, large - 5, 'c');
    EXPECT_EQ(third.constData(), secondBuffer);
    EXPECT_EQ(third, QByteArray(large - 5, 'c'));
    EXPECT_GE(third.capacity() - third.size(), FrameDecoder::kTailRoom);
    EXPECT_EQ(first, QByteArray(large, 'a'));

    // A far smaller message gets a buffer of its own, and the big one goes.
    third = QByteArray();
    const QByteArray small = readOne(decoder, FrameDecoder::kPrefaultSize, 'd');
    EXPECT_NE(small.constData(), secondBuffer);
    EXPECT_EQ(small, QByteArray(FrameDecoder::kPrefaultSize, 'd'));
    EXPECT_TRUE(decoder.hasSpare());
    decoder.dropSpare();
    EXPECT_FALSE(decoder.hasSpare());

    // Only a decoder told to keeps one.
    FrameDecoder plain;
    (void)readOne(plain, large, 'e');
    EXPECT_FALSE(plain.hasSpare());
}

// A device that hands out one frame of `size` bytes of `fill`, made as it is
// read, so a test of a huge message holds only the decoder's copy of it.
class FrameSource final : public QIODevice {
public:
    FrameSource(quint32 size, char fill) : size_(size), fill_(fill) {
        qToBigEndian<quint32>(size, header_);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] qint64 bytesAvailable() const override {
        return 4 + qint64(size_) - sent_ + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 most) override {
        qint64 n = 0;
        for (; n < most && sent_ < 4; ++n, ++sent_) data[n] = header_[sent_];
        const qint64 body = std::min(most - n, 4 + qint64(size_) - sent_);
        std::memset(data + n, fill_, std::size_t(body));
        sent_ += body;
        return n + body;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    quint32 size_;
    char fill_;
    char header_[4] = {};
    qint64 sent_ = 0;
};

// Spares are kept up to 64 MiB. The buffer of an answer as large as 100,000
// proxies in 20 groups is let go with the answer: kept as a spare it would
// sit beside everything the application builds from the answer, which is the
// load's peak.
TEST(FrameCodec, ABufferAboveTheSpareLimitIsNeverKept) {
    constexpr qsizetype kMaxSpareSize = qsizetype(64) << 20;
    FrameDecoder decoder;
    decoder.keepSpare(true);
    for (const qsizetype size : {kMaxSpareSize, kMaxSpareSize + 1}) {
        FrameSource source(quint32(size), 'g');
        auto got = decoder.readFrom(source);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got.front().size(), size);
        EXPECT_EQ(got.front().back(), 'g');
        EXPECT_EQ(decoder.hasSpare(), size <= kMaxSpareSize) << size;
        decoder.dropSpare();
    }
}

TEST(FrameCodec, OversizedLengthIsAnError) {
    FrameDecoder decoder;
    char over[4];
    qToBigEndian<quint32>(kMaxFrameSize + 1, over);
    auto messages = decoder.feed(encodeFrame("ok") + QByteArray(over, 4) + encodeFrame("late"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(decoder.hasError());
    EXPECT_TRUE(decoder.feed(encodeFrame("more")).empty());
}

TEST(FrameCodec, AnAnswerOfAHundredMegabytesIsAFrameLikeAnyOther) {
    // 100,000 proxies in 20 groups that each list every proxy: about 100 MB.
    constexpr quint32 kAnswer = 100'000'000;
    FrameDecoder decoder;
    char header[4];
    qToBigEndian<quint32>(kAnswer, header);
    EXPECT_TRUE(decoder.feed(QByteArray(header, 4) + QByteArray(1000, ' ')).empty());
    EXPECT_FALSE(decoder.hasError());
    EXPECT_EQ(decoder.buffered(), 1000);
    EXPECT_GE(kMaxFrameSize, 2 * kAnswer);  // and room for an answer twice that
}

}  // namespace
}  // namespace tessarin
