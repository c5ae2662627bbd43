#include "widgets/font_configuration.h"

#include <fontconfig/fontconfig.h>

#include <future>
#include <system_error>

namespace tessarin {

namespace {

std::shared_future<void>& reading() {
    static std::shared_future<void> read;
    return read;
}

}  // namespace

void startReadingFontConfiguration() {
    auto& read = reading();
    if (read.valid()) return;
    // Qt's font database asks for this same default configuration later and
    // finds it loaded.
    try {
        read = std::async(std::launch::async, [] { (void)FcInit(); }).share();
    } catch (const std::system_error&) {
        // No thread to spare: the first font asked for reads it, as without this.
    }
}

void awaitFontConfiguration() {
    const std::shared_future<void> read = reading();
    if (read.valid()) read.wait();
}

}  // namespace tessarin
