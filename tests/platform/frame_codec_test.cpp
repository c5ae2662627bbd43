#include "platform/frame_codec.h"

#include <gtest/gtest.h>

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

TEST(FrameCodec, OversizedLengthIsAnError) {
    FrameDecoder decoder;
    auto messages = decoder.feed(encodeFrame("ok") + QByteArray("\x04\x00\x00\x01", 4) + encodeFrame("late"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(decoder.hasError());
    EXPECT_TRUE(decoder.feed(encodeFrame("more")).empty());
}

}  // namespace
}  // namespace tessarin
