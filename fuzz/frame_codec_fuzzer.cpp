// The pipe framing: bytes in any split give the same messages, a frame that
// is encoded decodes to its payload, and an oversized length stops the
// decoder for good.

#include "fuzz_input.h"
#include "platform/frame_codec.h"

#include <QByteArray>

#include <vector>

using namespace tessarin;

// The decoder's logic does not depend on its limit; a small one keeps each
// announced length from reserving the pipe's 256 MiB three times per input,
// which held the target to some twenty inputs a second.
constexpr std::uint32_t kLimit = 1u << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the rest is cut into reads.
    const std::size_t step = 1 + data[0] % 17;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    FrameDecoder whole(kLimit);
    const std::vector<QByteArray> all = whole.feed(bytes);

    FrameDecoder pieces(kLimit);
    std::vector<QByteArray> split;
    for (qsizetype at = 0; at < bytes.size(); at += static_cast<qsizetype>(step)) {
        for (auto& m : pieces.feed(bytes.mid(at, static_cast<qsizetype>(step)))) split.push_back(std::move(m));
    }
    if (split != all) fuzz::fail("messages depend on how the bytes were cut");
    if (pieces.hasError() != whole.hasError()) fuzz::fail("error depends on how the bytes were cut");
    if (!whole.hasError() && whole.buffered() != pieces.buffered()) fuzz::fail("buffered bytes differ");

    if (bytes.size() > qsizetype(kLimit)) return 0;
    FrameDecoder echo(kLimit);
    const std::vector<QByteArray> back = echo.feed(encodeFrame(bytes));
    if (back.size() != 1 || back.front() != bytes || echo.buffered() != 0) fuzz::fail("frame round trip");
    return 0;
}
