// A core in its own process for the memory benchmark: it connects to the
// application's pipe and answers getProxies with a prepared answer of
// `proxies` proxies in `groups` groups that each list every proxy, and
// every other call with null. In a process of its own, its copy of the
// answer is no part of the client's resident memory.
//   tessarinBenchAnswerPeer <socket path> <proxies> <groups>
// It ends when its parent stops it or goes.
#include "support/threaded_core_peer.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <socket path> <proxies> <groups>\n", argv[0]);
        return 2;
    }
    const pid_t parent = ::getppid();
    const int proxies = std::atoi(argv[2]);
    const int groups = std::atoi(argv[3]);
    tessarin::test::ThreadedCorePeer peer(QString::fromLocal8Bit(argv[1]),
                                          tessarin::test::makeProxiesData(proxies, groups, 0));
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (::getppid() != parent) QCoreApplication::quit();
    });
    watch.start(200);
    // The answer's size, so the client can tell what it received.
    std::printf("answer_bytes=%lld\n", static_cast<long long>(peer.answerBytes()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
