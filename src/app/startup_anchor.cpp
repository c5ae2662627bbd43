// The anchor of scripts/measure-startup.sh: the least a Qt Widgets window
// with one line of text costs to paint first on this machine, told the way
// the application tells its own first paint.

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

long long cpuMs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

class Window final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (!painted_) {
            painted_ = true;
            std::printf("event=first_paint epochMs=%lld uiCpuMs=%lld processCpuMs=%lld\n",
                        static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), cpuMs(CLOCK_THREAD_CPUTIME_ID),
                        cpuMs(CLOCK_PROCESS_CPUTIME_ID));
            std::fflush(stdout);
        }
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Tessarin"));
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Window window;
    window.resize(1000, 700);
    window.show();
    return QApplication::exec();
}
