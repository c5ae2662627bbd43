// tessarinScriptRunner: evaluates one override script in a process of its own,
// so that a script which exhausts memory, overflows the engine or never ends
// costs this process and nothing else. See runner_protocol.h.

#include "scriptrunner/evaluation.h"
#include "scriptrunner/runner_protocol.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <string_view>

namespace {

using namespace tessarin::scriptrunner;

// Room for the runner itself beside the engine's own limit: the program text,
// the C++ runtime, the allocator's bookkeeping.
constexpr std::size_t kHeadroomBytes = std::size_t{64} << 20;

volatile std::sig_atomic_t gWriting = 0;

bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int answer(std::string_view status, std::string_view payload = {}) {
    gWriting = 1;
    const bool written = writeAll(status) && writeAll("\n") && writeAll(payload);
    return written ? 0 : 3;
}

// A fault after the engine ran out of memory is that, not a crash: the
// engine may fault while it builds the error for it. Anything else dies with
// its signal so the application can name it.
extern "C" void onFault(int signal) {
    if (tessarin::scriptrunner::memoryWasRefused() && !gWriting) {
        static const char kLine[] = "memory\n";
        (void)!::write(STDOUT_FILENO, kLine, sizeof kLine - 1);
        ::_exit(0);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installFaultHandlers() {
    // The handler must run even when the stack itself overflowed.
    static char altStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFault;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);
}

std::size_t currentAddressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The engine counts what it allocates; the system bounds everything else too.
void limitAddressSpace(std::size_t engineBytes, std::size_t programBytes) {
    const std::size_t limit = currentAddressSpace() + engineBytes + 2 * programBytes + kHeadroomBytes;
    rlimit bound{};
    bound.rlim_cur = limit;
    bound.rlim_max = limit;
    setrlimit(RLIMIT_AS, &bound);
}

bool parseNumber(const char* text, std::size_t& out) {
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), out);
    return error == std::errc() && end == view.data() + view.size() && out > 0;
}

std::string readInput() {
    std::string program;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        program.append(buffer, static_cast<std::size_t>(n));
    }
    return program;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t memory = 0, stack = 0, timeoutMs = 0;
    if (argc != 4 || !parseNumber(argv[1], memory) || !parseNumber(argv[2], stack) ||
        !parseNumber(argv[3], timeoutMs)) {
        std::fputs("usage: tessarinScriptRunner <memory bytes> <stack bytes> <time limit ms>\n", stderr);
        return 2;
    }
    installFaultHandlers();
    // The application kills a late runner; should it be gone, the runner
    // still ends shortly after its limit (the engine ignores its own clock in
    // some loops, such as a regular expression backtracking).
    ::alarm(static_cast<unsigned>(timeoutMs / 1000 + 2));
    try {
        const std::string program = readInput();
        limitAddressSpace(memory, program.size());
        const Outcome outcome = evaluate(program, {memory, stack, std::chrono::milliseconds(timeoutMs)});
        switch (outcome.kind) {
            case Outcome::Kind::result: return answer(kStatusResult, outcome.text);
            case Outcome::Kind::error: return answer(kStatusError, outcome.text);
            case Outcome::Kind::timeout: return answer(kStatusTimeout);
            case Outcome::Kind::memory: return answer(kStatusMemory);
        }
    } catch (const std::bad_alloc&) {
        return answer(kStatusMemory);
    } catch (const std::exception& e) {
        return answer(kStatusError, std::string("script engine failed: ") + e.what());
    }
    return 3;
}
