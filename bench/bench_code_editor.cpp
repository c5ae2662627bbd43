// The code editor on a 5 MB profile: the first screen and the full sliced
// highlighting pass, find with a literal and a regular expression, and the
// longest time the UI loop is held while the editor opens the file, scrolls
// to its end, finds, folds and edits (goal: none over 100 ms).

#include "common/scheduler.h"
#include "widgets/code_editor.h"
#include "widgets/code_find.h"
#include "widgets/code_folding.h"
#include "widgets/code_highlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <malloc.h>

#include <ctime>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using tessarin::CodeHighlighter;
using tessarin::Language;

// About `bytes` of YAML shaped like a large subscription.
QString profileYaml(qsizetype bytes) {
    QString text;
    text.reserve(bytes + 512);
    text += QStringLiteral("# generated\nmixed-port: 7890\nallow-lan: false\nmode: rule\nproxies:\n");
    for (int i = 0; text.size() < bytes; ++i) {
        text += QStringLiteral("  - name: \"node %1\"\n    type: ss\n    server: host%1.example.com\n"
                               "    port: %2\n    cipher: aes-128-gcm\n    password: 'p%1'\n    udp: true\n"
                               "    plugin-opts: {mode: websocket, tls: true}  # ws\n")
                    .arg(i)
                    .arg(10000 + i % 50000);
    }
    return text;
}

struct Document {
    Document() : text(profileYaml(5 * 1024 * 1024)), imported(QString(text).replace(QStringLiteral("ss\n"), QStringLiteral("vmess\n"))) {
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
        document.setPlainText(text);
        // As the editor keeps it.
        tessarin::TextMirror::attach(document);
    }
    QString text;
    QString imported;  // another 5 MB text
    QTextDocument document;
    tessarin::ManualScheduler scheduler;
};

Document& shared() {
    static Document document;
    return document;
}

// What a 600 px high editor shows at a 16 px font.
constexpr int kFirstScreenBlocks = 40;

void BM_CodeEditorHighlightFirstScreen5MB(benchmark::State& state) {
    Document& d = shared();
    for (auto _ : state) {
        state.PauseTiming();
        auto highlighter = std::make_unique<CodeHighlighter>(&d.document, Language::yaml, d.scheduler);
        state.ResumeTiming();
        highlighter->highlightVisible(0, kFirstScreenBlocks - 1);
        state.PauseTiming();
        highlighter.reset();
        state.ResumeTiming();
    }
    state.counters["blocks"] = d.document.blockCount();
}
BENCHMARK(BM_CodeEditorHighlightFirstScreen5MB)->Unit(benchmark::kMillisecond);

void BM_CodeEditorHighlightFullPass5MB(benchmark::State& state) {
    Document& d = shared();
    int slices = 0;
    double longest = 0;
    for (auto _ : state) {
        auto highlighter = std::make_unique<CodeHighlighter>(&d.document, Language::yaml, d.scheduler);
        slices = 0;
        while (highlighter->runSlice()) ++slices;
        longest = std::max(longest, highlighter->longestSlice().count() / 1000.0);
    }
    state.counters["slices"] = slices + 1;
    state.counters["longest_slice_ms"] = longest;
}
BENCHMARK(BM_CodeEditorHighlightFullPass5MB)->Unit(benchmark::kMillisecond)->Iterations(2);

// Opening the editor on the text: the first fill slice laid out and the
// first screen highlighted (the later fill and highlighting slices not run).
void BM_CodeEditorOpen5MB(benchmark::State& state) {
    Document& d = shared();
    for (auto _ : state) {
        tessarin::CodeEditor editor(Language::yaml, false, 16, d.scheduler);
        editor.setAttribute(Qt::WA_DontShowOnScreen);
        editor.resize(800, 600);
        editor.loadText(d.text);
        editor.show();
        benchmark::DoNotOptimize(editor.visibleBlocks());
        state.PauseTiming();
        editor.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CodeEditorOpen5MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: a stock plain-text edit given the same text.
void BM_CodeEditorFloorPlainTextEditOpen5MB(benchmark::State& state) {
    Document& d = shared();
    for (auto _ : state) {
        QPlainTextEdit editor;
        editor.setAttribute(Qt::WA_DontShowOnScreen);
        editor.resize(800, 600);
        editor.setPlainText(d.text);
        editor.show();
        state.PauseTiming();
        editor.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CodeEditorFloorPlainTextEditOpen5MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The CPU time this thread has used; on a loaded machine the wall clock
// also counts the time other processes held the core.
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The longest the UI loop is away: each action runs as an event of the loop
// and is timed whole, and while the loop runs on, a zero timer measures the
// gaps between its turns, in wall time and in the thread's CPU time.
class Stretches {
public:
    void run(const std::function<void()>& action, const std::function<bool()>& settled) {
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = threadCpuNs();
        action();
        longest_ = std::max(longest_, clock.nsecsElapsed());
        longestCpu_ = std::max(longestCpu_, threadCpuNs() - cpuStart);
        QEventLoop loop;
        QTimer probe;
        probe.setInterval(0);
        qint64 last = clock.nsecsElapsed();
        qint64 lastCpu = threadCpuNs();
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            longest_ = std::max(longest_, now - last);
            longestCpu_ = std::max(longestCpu_, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
            if (settled() || clock.elapsed() > 30000) loop.quit();
        });
        probe.start();
        loop.exec();
    }
    [[nodiscard]] double longestMs() const { return longest_ / 1e6; }
    [[nodiscard]] double longestCpuMs() const { return longestCpu_ / 1e6; }

private:
    qint64 longest_ = 0;
    qint64 longestCpu_ = 0;
};

void BM_CodeEditorLongestStretch5MB(benchmark::State& state) {
    Document& d = shared();
    tessarin::QtScheduler scheduler;
    Stretches opening, scrolling, finding, folding, editing, importing, undoing;
    double openHeapMb = 0;
    for (auto _ : state) {
        tessarin::CodeEditor editor(Language::yaml, false, 16, scheduler);
        editor.resize(800, 600);
        editor.show();
        auto key = [&](int code, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
            QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
            QApplication::sendEvent(&editor, &press);
            editor.repaint();
        };
        auto after = [](int ms) {
            QElapsedTimer t;
            t.start();
            return [t, ms] { return t.elapsed() >= ms; };
        };
        auto heapInUse = [] {
            const struct mallinfo2 info = mallinfo2();
            return info.uordblks + info.hblkhd;
        };
        const std::size_t heapBefore = heapInUse();
        opening.run([&] { editor.loadText(d.text); editor.repaint(); },
                    [&] { return !editor.isFilling() && editor.highlighter().isDone(); });
        // What the open text holds on the heap once filled and highlighted:
        // a layout per line would be most of it.
        openHeapMb = (static_cast<double>(heapInUse()) - static_cast<double>(heapBefore)) / (1024.0 * 1024.0);
        scrolling.run([&] { key(Qt::Key_End, Qt::ControlModifier); }, after(50));
        scrolling.run([&] { key(Qt::Key_Home, Qt::ControlModifier); }, after(50));
        finding.run([&] { editor.find().open(QStringLiteral("host12")); },
                    [&] { return editor.find().state() && editor.find().state()->result; });
        finding.run([&] { editor.find().previous(); editor.repaint(); }, after(50));
        editor.find().close();
        // A click on a line's chevron, as the gutter gets it.
        auto foldAt = [&](int block) {
            const QTextCursor line(editor.document()->findBlockByNumber(block));
            editor.gutterClicked(QPoint(editor.gutterWidth() - tessarin::CodeEditorStyle::foldIndicatorWidth / 2,
                                        editor.cursorRect(line).center().y()));
            editor.repaint();
        };
        // "proxies:" holds nearly every line; the gutter's chevron folds it.
        key(Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 2; ++i) folding.run([&] { foldAt(4); }, after(50));
        editing.run([&] { key(Qt::Key_End, Qt::ControlModifier); }, after(50));
        editing.run([&] { key(Qt::Key_X, {}, QStringLiteral("x")); }, after(300));
        editing.run([&] { key(Qt::Key_Home, Qt::ControlModifier); }, after(50));
        editing.run([&] { key(Qt::Key_Return, {}, QStringLiteral("\r")); }, [&] { return editor.highlighter().isDone(); });
        editing.run([&] { editor.undo(); editor.repaint(); }, after(50));
        // An import replaces the whole text as one step; undo brings the
        // old text back and redo the import. Each waits for the background
        // work to end, as a person who undoes after a look at the text.
        importing.run([&] { editor.replaceText(d.imported); editor.repaint(); },
                      [&] { return !editor.isFilling() && editor.highlighter().isDone() && !editor.isReadying(); });
        undoing.run([&] { editor.undo(); editor.repaint(); },
                    [&] { return !editor.isFilling() && editor.highlighter().isDone() && !editor.isReadying(); });
        undoing.run([&] { editor.redo(); editor.repaint(); },
                    [&] { return !editor.isFilling() && editor.highlighter().isDone() && !editor.isReadying(); });
    }
    double longest = 0, longestCpu = 0;
    for (const auto& [name, stretches] :
         {std::pair{"open", &opening}, {"scroll", &scrolling}, {"find", &finding}, {"fold", &folding},
          {"edit", &editing}, {"import", &importing}, {"undo_import", &undoing}}) {
        state.counters[std::string(name) + "_ms"] = stretches->longestMs();
        state.counters[std::string(name) + "_cpu_ms"] = stretches->longestCpuMs();
        longest = std::max(longest, stretches->longestMs());
        longestCpu = std::max(longestCpu, stretches->longestCpuMs());
    }
    state.counters["open_heap_mb"] = openHeapMb;
    state.counters["longest_ms"] = longest;
    state.counters["longest_cpu_ms"] = longestCpu;
    // Every action's longest stretch has this goal.
    state.counters["goal_each_ms"] = 100;
}
BENCHMARK(BM_CodeEditorLongestStretch5MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void findBench(benchmark::State& state, const QString& pattern, bool regex) {
    Document& d = shared();
    std::size_t count = 0;
    for (auto _ : state) {
        // As the find controller does after an edit: the text (the kept
        // copy), its folded form for a literal ignoring case, the matches.
        const QString text = tessarin::documentText(d.document);
        const QString folded = regex ? QString() : tessarin::foldedForFind(text);
        auto matches = tessarin::findMatches(text, pattern, {false, regex}, folded);
        count = matches ? matches->size() : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(count);
}

void BM_CodeEditorFindLiteral5MB(benchmark::State& state) { findBench(state, QStringLiteral("host12"), false); }
BENCHMARK(BM_CodeEditorFindLiteral5MB)->Unit(benchmark::kMillisecond);

void BM_CodeEditorFindRegex5MB(benchmark::State& state) { findBench(state, QStringLiteral("port: 1\\d{3}5"), true); }
BENCHMARK(BM_CodeEditorFindRegex5MB)->Unit(benchmark::kMillisecond);

}  // namespace
