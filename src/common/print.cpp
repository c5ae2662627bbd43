#include "common/print.h"

#include <cstdio>
#include <mutex>

namespace tessarin {
namespace {

std::mutex& printMutex() {
    static std::mutex mutex;
    return mutex;
}

CommonPrint::Sink& sink() {
    static CommonPrint::Sink instance;
    return instance;
}

bool& consoleEcho() {
    static bool on = true;
    return on;
}

}  // namespace

void CommonPrint::log(std::string_view text, LogLevel level) {
    std::string line = "[APP] ";
    line += text;
    Sink current;
    {
        std::lock_guard lock(printMutex());
        if (consoleEcho()) std::fprintf(stdout, "%s\n", line.c_str());
        current = sink();
    }
    if (!current) return;
    try {
        current(level, line);
    } catch (...) {
        // Logging never makes its caller fail.
    }
}

void CommonPrint::attach(Sink newSink) {
    std::lock_guard lock(printMutex());
    sink() = std::move(newSink);
}

void CommonPrint::setConsoleEcho(bool on) {
    std::lock_guard lock(printMutex());
    consoleEcho() = on;
}

}  // namespace tessarin
