/*
 * Drives the application through its real window for end-to-end tests. SetUp either creates a
 * temporary directory and starts a panel process, or takes both over from the environment, and
 * then points the home and XDG variables into that directory; launch relies on these. The find,
 * click and type helpers work on the widgets currently shown and keep processing events while they
 * wait, since the window lives on the same thread. runPhase starts the same test again in a second
 * process, which inherits the environment and so shares the directory and the panel.
 */
#include "journey_harness.h"

#include "accel/views/home/home_view.h"
#include "app/app_root.h"
#include "pages/navigation_bar.h"
#include "support/test_support.h"
#include "widgets/buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QTest>
#include <QPaintDevice>
#include <QPaintEngine>

#include <limits>

namespace tessarin::journey {
namespace {

// Once set, this tells SetUp that the directory and the panel already exist; tempPath reads it
// too.
const char* const kDirVar = "TESSARIN_JOURNEY_DIR";
// Set by runPhase for the process it starts, so that a test can tell which part it has to play.
const char* const kPhaseVar = "TESSARIN_JOURNEY_PHASE";
// Holds four fields separated by newlines, in the order e-mail, password, gift card, coupon; SetUp
// writes and reads them in that order.
const char* const kDemoVar = "TESSARIN_JOURNEY_DEMO";

// Finds the prefix anywhere in the line: "x gift card: AB" gives "AB". A line without it gives an
// empty string, which callers have to check if they need the value.
std::string afterPrefix(const std::string& line, const std::string& prefix) {
    const auto at = line.find(prefix);
    return at == std::string::npos ? std::string() : line.substr(at + prefix.size());
}

// Without a space find returns npos, and substr then keeps the whole text.
std::string firstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

}  // namespace

WindowSize sizeUnderTest() {
    // Only the exact value "narrow" selects the small layout; unset or other values mean desktop.
    return qEnvironmentVariable("TESSARIN_JOURNEY_SIZE") == QStringLiteral("narrow") ? WindowSize::narrow
                                                                                     : WindowSize::desktop;
}

QSize pixelsOf(WindowSize size) { return size == WindowSize::narrow ? QSize(500, 800) : QSize(1200, 820); }

// Every ancestor has to be visible as well. For null the loop does not run and the result is
// false.
bool shown(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (!w->isVisible()) return false;
    return widget != nullptr;
}

// Stricter than shown: the whole widget must lie within each ancestor. The rectangle is moved into
// the parent's coordinates at every step, so a widget 50 wide at x 480 in a parent 500 wide is out
// of sight although part of it can be seen.
bool inSight(const QWidget* widget) {
    if (!shown(widget)) return false;
    QRect rect = widget->rect();
    for (const QWidget* w = widget; w->parentWidget(); w = w->parentWidget()) {
        rect.translate(w->pos());
        if (!w->parentWidget()->rect().contains(rect)) return false;
    }
    return true;
}

// Compares whole texts, not parts. The accessible name is tried first, then what each known kind
// of widget displays, and last a "text" property, which covers widgets that are not among these
// classes but expose one.
bool saysText(const QWidget* widget, const QString& text) {
    if (widget->accessibleName() == text) return true;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && button->text() == text) return true;
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->text() == text) return true;
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget); edit && edit->placeholderText() == text) return true;
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget); edit && edit->placeholderText() == text)
        return true;
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget); edit && edit->placeholderText() == text) return true;
    if (!widget->toolTip().isEmpty() && widget->toolTip() == text) return true;
    const QVariant property = widget->property("text");
    return property.isValid() && property.toString() == text;
}

namespace {

// A paint engine that keeps the texts drawn through it and nothing else.
class TextRecorder final : public QPaintEngine {
public:
    // Claims every feature so that QPainter hands its calls over directly and does not emulate
    // what an engine lacks.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // A painter stays inactive if begin reports failure, and then no text would arrive.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    // Pixmaps are dropped, so text that a widget first draws into a pixmap is not recorded.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    [[nodiscard]] Type type() const override { return QPaintEngine::User; }
    QStringList texts;
};

// Stands in for a surface with the widget's size and resolution, so that text is laid out as it
// would be on screen. The engine is mutable because paintEngine is const but has to return a
// pointer to a changeable engine.
class TextDevice final : public QPaintDevice {
public:
    TextDevice(QSize size, int dpi) : size_(size), dpi_(dpi) {}
    [[nodiscard]] QPaintEngine* paintEngine() const override { return &engine_; }
    [[nodiscard]] QStringList texts() const { return engine_.texts; }

protected:
    [[nodiscard]] int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            // Pixels to millimetres at 25.4 to the inch, kept in integers: 960 pixels at 96 dpi
            // give 960 * 254 / 960 = 254.
            case PdmWidthMM: return size_.width() * 254 / (10 * dpi_);
            case PdmHeightMM: return size_.height() * 254 / (10 * dpi_);
            case PdmNumColors: return std::numeric_limits<int>::max();
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return dpi_;
            case PdmDevicePixelRatio: return 1;
            // Qt expects the ratio here as a scaled integer, so a plain 1 would mean a tiny
            // fraction.
            case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
    int dpi_;
    mutable TextRecorder engine_;
};

}  // namespace

// Returns the texts in the order they were drawn, including those of child widgets. This reaches
// labels that a widget paints itself and that no property exposes. Null or an empty size gives an
// empty list.
QStringList paintedTexts(QWidget* widget) {
    if (!widget || widget->size().isEmpty()) return {};
    TextDevice device(widget->size(), widget->logicalDpiX());
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.texts();
}

std::string Journey::phase() { return qEnvironmentVariable(kPhaseVar).toStdString(); }

void Journey::SetUp() {
    const QString inherited = qEnvironmentVariable(kDirVar);
    // Decides who prepares the surroundings: with a directory already named in the environment,
    // nothing is created or started here.
    child_ = !inherited.isEmpty();
    QString root = inherited;
    if (!child_) {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        root = dir_->path();
        for (const char* sub : {"home", "runtime", "config", "data", "user", "panel"})
            ASSERT_TRUE(QDir().mkpath(QDir(root).filePath(QString::fromLatin1(sub))));
        // A runtime directory is expected to be accessible to its owner alone, so the default
        // permissions are narrowed.
        QFile::setPermissions(QDir(root).filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        panel_ = std::make_unique<test::PanelProcess>(QDir(root).filePath(QStringLiteral("panel")));
        ASSERT_FALSE(panel_->url().isEmpty()) << "the panel did not start";
        // The panel prints its details as lines of output; each is waited for and stripped of its
        // prefix.
        const std::string deployment = afterPrefix(panel_->waitForLine("deployment file: "), "deployment file: ");
        const std::string account = afterPrefix(panel_->waitForLine("demo account: "), "demo account: ");
        giftCard_ = firstWord(afterPrefix(panel_->waitForLine("gift card: "), "gift card: "));
        percentCoupon_ = firstWord(afterPrefix(panel_->waitForLine("coupons: "), "coupons: "));
        ASSERT_FALSE(deployment.empty());
        // The split below depends on this separator: without it find returns npos and adding 3
        // would give a meaningless position.
        ASSERT_NE(account.find(" / "), std::string::npos);
        demoEmail_ = account.substr(0, account.find(" / "));
        // Skips the three characters of " / ", so "name / word" gives "word".
        demoPassword_ = account.substr(account.find(" / ") + 3);
        qputenv("TESSARIN_DEPLOYMENT", QByteArray::fromStdString(deployment));
        qputenv(kDirVar, root.toUtf8());
        // Passes the account on to a process started by runPhase, which cannot read the lines
        // printed to this one.
        qputenv(kDemoVar, QByteArray::fromStdString(demoEmail_ + "\n" + demoPassword_ + "\n" + giftCard_ + "\n" +
                                                    percentCoupon_));
    } else {
        const QStringList facts = qEnvironmentVariable(kDemoVar).split(QLatin1Char('\n'));
        // Empty fields are kept by the split, so four are expected even if the panel gave no gift
        // card or coupon.
        ASSERT_EQ(facts.size(), 4);
        demoEmail_ = facts[0].toStdString();
        demoPassword_ = facts[1].toStdString();
        giftCard_ = facts[2].toStdString();
        percentCoupon_ = facts[3].toStdString();
    }
    const QDir base(root);
    // Set in both cases and before launch, so the application finds its files under the shared
    // directory and not in the user's own.
    qputenv("TESSARIN_HOME", base.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", base.filePath(QStringLiteral("runtime")).toUtf8());
    qputenv("XDG_CONFIG_HOME", base.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", base.filePath(QStringLiteral("data")).toUtf8());
    qputenv("HOME", base.filePath(QStringLiteral("user")).toUtf8());
    // No desktop session here: the secrets go to the sealed file.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void Journey::TearDown() {
    // The application ends with the process (as it does outside tests):
    // main ends it once every journey of the run has finished. A failed
    // journey leaves a picture of the window where TESSARIN_JOURNEY_SHOTS says.
    const QString shots = qEnvironmentVariable("TESSARIN_JOURNEY_SHOTS");
    if (HasFailure() && !shots.isEmpty() && window()) snapshot(shots, QStringLiteral("failed"));
}

// The name is made of the test, the size and the tag, so a second picture with the same three
// replaces the first. It needs a window and a running test; the callers here check the window
// first.
void Journey::snapshot(const QString& folder, const QString& tag) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString size = sizeUnderTest() == WindowSize::narrow ? QStringLiteral("narrow") : QStringLiteral("desktop");
    QDir().mkpath(folder);
    window()->grab().save(QDir(folder).filePath(
        QStringLiteral("%1-%2-%3.png").arg(QString::fromUtf8(info->name()), size, tag)));
}

QString Journey::homeDir() const { return qEnvironmentVariable("TESSARIN_HOME"); }

// The directory is shared with processes started by runPhase, so a file left by one phase can be
// found by the next.
QString Journey::tempPath(const QString& name) const {
    return QDir(qEnvironmentVariable(kDirVar)).filePath(name);
}

// Needs the environment from SetUp. A failed ASSERT here ends only this method and not the test,
// so a caller that has to stop must check for a fatal failure itself. The same holds for the other
// helpers that return nothing.
void Journey::launch() {
    installUrlLauncher(launcher_);
    AppRuntimeOptions runtime;
    runtime.binDir = test::binDir();
    runtime.systemProxy = false;
    runtime.fileDialogs = fileDialogs_;
    app_ = launchApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()), TESSARIN_VERSION, runtime);
    ASSERT_TRUE(app_.running()) << "the launch ended with code " << app_.exitCode;
    ASSERT_TRUE(waitFor([this] { return window() && window()->isVisible(); }, 30s)) << "no window shown";
    // Resized only after the window is visible; the short pass that follows lets the new layout
    // take effect.
    window()->resize(pixelsOf(sizeUnderTest()));
    // Active, as a window a user just started is on a desktop: focus then
    // lands where a window system would put it (offscreen nothing is active).
    QApplication::setActiveWindow(window());
    pass(100ms);
}

// Null until launch has succeeded, so conditions that wait for the window can call it early.
QWidget* Journey::window() const { return app_.root ? app_.root->window() : nullptr; }

// Looks through the visible top-level windows until a shown child matches or the limit is reached,
// and then returns null. Only descendants are tried, not the top-level windows themselves. The
// QPointer matters because waiting processes events, which may delete a widget.
QWidget* Journey::findWhere(const std::function<bool(QWidget*)>& match, std::chrono::milliseconds limit) {
    QPointer<QWidget> found;
    waitFor(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (!top->isVisible()) continue;
                const auto all = top->findChildren<QWidget*>();
                // Runs backwards so that widgets added later, such as a page laid over another,
                // are found before those beneath them.
                for (auto it = all.rbegin(); it != all.rend(); ++it)
                    if (match(*it) && shown(*it)) {
                        found = *it;
                        return true;
                    }
            }
            return false;
        },
        limit);
    return found;
}

void Journey::click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    // TESSARIN_JOURNEY_TRACE=<folder> keeps a picture of the window before every click.
    static int clicks = 0;
    // The counter runs on for the whole process and is padded to two digits, so the pictures sort
    // as 01, 02 and so on.
    if (const QString trace = qEnvironmentVariable("TESSARIN_JOURNEY_TRACE"); !trace.isEmpty() && window())
        snapshot(trace, QStringLiteral("%1").arg(++clicks, 2, 10, QLatin1Char('0')));
    ASSERT_TRUE(pressWhenSettled(widget)) << "the widget went away before the click";
}

// Returns false without clicking if the widget is deleted or stays hidden for five seconds, which
// lets the caller look for its replacement.
bool Journey::pressWhenSettled(QWidget* widget) {
    // A pointer reaches only what is in view: scroll it there first, as a
    // user would, and let the page settle; a page rebuilt meanwhile takes
    // the widget with it.
    QPointer<QWidget> target(widget);
    // Goes through every enclosing scroll area, from the inside out, because an inner one may
    // itself be scrolled out of view.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(widget, 8, 8);
    pass(50ms);
    // A route moving in or out hides what lies beneath for a moment.
    waitFor([&] { return !target || shown(target); }, 5s);
    // The wait above ends for a deleted widget, a visible one or a timeout, so the state has to be
    // checked again.
    if (!target || !shown(target)) return false;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    // The click may have deleted the target, so it is not used after this point.
    pass(50ms);
    return true;
}

void Journey::clickText(const QString& text) {
    clickWhere([&](QWidget* w) { return saysText(w, text); }, text.toStdString());
}

void Journey::clickWhere(const std::function<bool(QWidget*)>& match, const std::string& what) {
    // A page that rebuilds a control (a bar after its routes changed, say)
    // deletes the one found a moment ago: find it again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Searched anew on each attempt, since a pointer from the last one may belong to a deleted
        // widget.
        QWidget* target = findWhere(match);
        ASSERT_NE(target, nullptr) << "nothing shown is " << what;
        if (pressWhenSettled(target)) return;
    }
    FAIL() << what << " kept going away";
}

// The field may be a wrapper around the real editor; then the first editable descendant gets the
// text. If there is none, the text is sent to the widget itself.
void Journey::type(QWidget* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    QWidget* target = field;
    const auto editable = [](QWidget* w) {
        return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
    };
    if (!editable(field))
        for (QWidget* child : field->findChildren<QWidget*>())
            if (editable(child)) {
                target = child;
                break;
            }
    target->setFocus(Qt::MouseFocusReason);
    // Latin text comes as key presses; Chinese text is committed the way an
    // input method commits it.
    QString run;
    // Text is gathered into runs of one kind: "ab中c" is sent as the keys a and b, a commit of 中,
    // and the key c.
    bool latin = true;
    const auto flush = [&] {
        if (run.isEmpty()) return;
        if (latin) {
            QTest::keyClicks(target, run);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(run);
            QApplication::sendEvent(target, &commit);
        }
        run.clear();
    };
    for (const QChar c : text) {
        const bool isLatin = c.unicode() < 0x80;
        // Must come before latin is changed, because flush uses it to decide how the run gathered
        // so far is sent. With an empty run, as at the start, it does nothing.
        if (isLatin != latin) flush();
        latin = isLatin;
        run += c;
    }
    // No change of kind follows the last run, so it has to be sent here.
    flush();
    pass(50ms);
}

void Journey::typeInto(const QString& placeholder, const QString& text) {
    QWidget* field = findWhere([&](QWidget* w) {
        const bool editable = qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
        // Only the editor itself is accepted, because a wrapper or a label could carry the same
        // text.
        return editable && saysText(w, placeholder);
    });
    ASSERT_NE(field, nullptr) << "no field shows " << placeholder.toStdString();
    type(field, text);
}

// Lets time go by while the application keeps working. A plain sleep would hold up its timers,
// animations and deferred deletions; the short sleep in the loop only keeps it from spinning.
void Journey::pass(std::chrono::milliseconds time) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
}

bool Journey::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return test::waitUntil(condition, limit);
}

void Journey::signIn() {
    typeInto(QStringLiteral("请输入邮箱地址"), QString::fromStdString(demoEmail_));
    typeInto(QStringLiteral("请输入密码"), QString::fromStdString(demoPassword_));
    clickText(QStringLiteral("立即登录账户"));
    waitForHome();
}

void Journey::waitForHome() {
    ASSERT_NE(findShown<AccelHomeView>(30s), nullptr) << "the service home did not show";
    // The home loads its data behind a spinner first.
    ASSERT_TRUE(waitFor([this] { return find(QStringLiteral("刷新订阅"), 0ms) != nullptr; }, 30s));
    // The panel's popup notice greets a new sign-in; the user reads it and goes on.
    if (QWidget* seen = find(QStringLiteral("我知道了"), 3s)) {
        // The notice is given three seconds to appear. A sign-in without one is not a failure, and
        // the journey then goes on directly.
        click(seen);
        pass(500ms);
    }
}

void Journey::goBack() {
    clickWhere(
        [](QWidget* w) {
            auto* button = qobject_cast<CommonIconButton*>(w);
            return button && button->iconName() == QStringLiteral("arrow_back");
        },
        "a back arrow");
    pass(500ms);
}

void Journey::openTab(const QString& label) {
    // The sidebar's items say their labels; the narrow layout's bottom bar
    // paints its destinations in the items' order.
    static const QStringList order{QStringLiteral("仪表盘"), QStringLiteral("套餐商城"), QStringLiteral("用户中心")};
    if (sizeUnderTest() == WindowSize::desktop) {
        // In the sidebar each item is a widget of its own and can be found by its label.
        QWidget* item = find(label);
        ASSERT_NE(item, nullptr) << "no navigation item says " << label.toStdString();
        click(item);
    } else {
        auto* bar = qobject_cast<NavigationBar*>(findWhere([](QWidget* w) {
            auto* b = qobject_cast<NavigationBar*>(w);
            // The orientation tells the bottom bar from a vertical navigation bar of the same
            // class.
            return b && b->orientation() == Qt::Horizontal;
        }));
        ASSERT_NE(bar, nullptr) << "no bottom bar";
        const int index = static_cast<int>(order.indexOf(label));
        // A label missing from the list above gives -1. The list must keep the order of the bar's
        // destinations, or the wrong one is clicked: "套餐商城" has to be number 1.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, static_cast<int>(bar->destinations().size()));
        // The bar is a single widget, so the click goes to the middle of the area where the
        // destination is painted.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->destinationRect(index).center());
    }
    pass(400ms);
}

// Acts as the payer by posting an empty form to the address. The client is given the address
// without path and query, the request the full one. Any status other than 200 counts as unpaid.
bool Journey::payAt(const QUrl& paymentUrl) {
    test::PanelClient client(paymentUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString());
    const test::PanelReply reply = client.send("POST", paymentUrl.toString(), {}, "application/x-www-form-urlencoded");
    return reply.status == 200;
}

// Runs the current test once more in a new process and waits for it, which lets a journey check
// what survives a restart. The call blocks without processing events here, so an application
// window in this process stands still meanwhile.
bool Journey::runPhase(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPhaseVar), QString::fromStdString(name));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(info->test_suite_name()),
                                                             QString::fromUtf8(info->name()))});
    if (!child.waitForStarted(10000)) return false;
    if (!child.waitForFinished(180000)) {
        child.kill();
        // Collects the killed process before the QProcess object is destroyed.
        child.waitForFinished(5000);
        return false;
    }
    // Both checks are needed: a crash is not a normal exit, and a failed test ends normally with a
    // code other than 0.
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

}  // namespace tessarin::journey
