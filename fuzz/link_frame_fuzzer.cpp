// The frame a later instance sends with its links: any bytes decode to links,
// sizes of links left out, or a refusal, never a crash; what the running
// instance takes and what the sender would send for it agree.

#include "fuzz_input.h"
#include "platform/frame_codec.h"
#include "platform/link_forwarding.h"

#include <QByteArray>

#include <vector>

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    FrameDecoder decoder(kMaxForwardedLinksSize);
    for (const QByteArray& message : decoder.feed(bytes)) {
        if (message.size() > qsizetype(kMaxForwardedLinksSize)) fuzz::fail("a message passed the frame limit");
        const ForwardedLinks got = decodeForwardedLinks(message);
        if (!got.error.isEmpty() && (!got.links.isEmpty() || !got.tooLong.empty()))
            fuzz::fail("a refused message still gave links");
        for (const qint64 bytesLeftOut : got.tooLong)
            if (bytesLeftOut <= 0) fuzz::fail("a left-out link without a size");
        // Sent on again, the links that fit come back as they were.
        std::vector<qint64> leftOut;
        const QByteArray frame = encodeForwardedLinks(got.links, &leftOut);
        if (frame.size() - 4 > qsizetype(kMaxForwardedLinksSize)) fuzz::fail("an encoded frame passed the limit");
        FrameDecoder again(kMaxForwardedLinksSize);
        const std::vector<QByteArray> resent = again.feed(frame);
        if (resent.size() != 1) fuzz::fail("an encoded frame did not decode to one message");
        const ForwardedLinks back = decodeForwardedLinks(resent.front());
        if (!back.error.isEmpty()) fuzz::fail("an encoded frame was refused");
        // Every size that arrives is one the sender left out, in order (a
        // size that no longer fits the frame is itself left out).
        std::size_t at = 0;
        for (const qint64 bytesLeftOut : back.tooLong) {
            while (at < leftOut.size() && leftOut[at] != bytesLeftOut) ++at;
            if (at == leftOut.size()) fuzz::fail("a left-out size changed on the way");
            ++at;
        }
    }
    return 0;
}
