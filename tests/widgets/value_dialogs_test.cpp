/*
 * Drives dialogs and selection controls through simulated Qt input on a clock that the tests
 * advance themselves, so an animation can be examined halfway or at its end. A dialog test opens a
 * dialog on the fixture's navigator, settles it, fetches it from the top route, then types, clicks
 * or pops and reads the outcome from the returned future. The toggle tests use the clock fixture
 * directly and check geometry, requested values and pixels painted into an image. The application
 * theme is shared state, so the tests that switch it set a light one again at the end.
 */
#include "l10n/l10n.h"
#include "manual_clock.h"
#include "widgets/dialog.h"
#include "widgets/dialog_field.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/text_button.h"
#include "widgets/toggles.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <utility>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// A content of a fixed preferred size.
class DialogBox final : public QWidget {
public:
    explicit DialogBox(QSize hint) : hint_(hint) {}
    // Only the preferred size is given. There is no minimum, so a dialog can still make the
    // content smaller.
    [[nodiscard]] QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

class DialogTest : public test::ManualClockTest {
protected:
    // Runs once, before the first test of the suite. The expected button texts and error messages
    // are the English ones, so they depend on this locale.
    static void SetUpTestSuite() { AppLocalizations::load(Locale(QStringLiteral("en"))); }
    // The blank widget is the page beneath the dialogs. Nothing puts the navigator in a layout, so
    // it is given the window's size by hand.
    DialogTest() {
        window.resize(800, 600);
        nav = new Navigator(new QWidget(), &window, &clock);
        nav->resize(800, 600);
        window.show();
    }
    // Brings a just opened, changed or closed dialog to rest. Events already posted, such as
    // layout requests, go out first, then the clock moves on, and the second round delivers what
    // that step posted.
    void settle() {
        QCoreApplication::sendPostedEvents();
        advance(400ms);
        QCoreApplication::sendPostedEvents();
    }
    // The page of the bottom route stays the same while dialogs come and go above it, so each
    // dialog can be opened from it.
    QWidget* context() const { return nav->routeAt(0)->page(); }
    // Gives null when the top page is not a D, which is why several tests assert on the result
    // before using it. It looks at the top route at the time of the call, so fetch it again after
    // opening another dialog.
    template <typename D>
    D* top() const {
        return qobject_cast<D*>(nav->topRoute()->page());
    }
    // The point is in the widget's own coordinates, so this works wherever the layout has placed
    // the widget.
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Resizes the navigator along with the window and delivers the posted events. It does not
    // advance the clock; call settle() for that.
    void resizeWindow(QSize size) {
        window.resize(size);
        nav->resize(size);
        QCoreApplication::sendPostedEvents();
    }

    // Held by value, so it is destroyed before the base fixture, and the clock handed to the
    // navigator outlives it.
    QWidget window;
    Navigator* nav = nullptr;
};

TEST(DialogContentBoxTest, WidthAndHeightFollowTheViewWithinTheirBounds) {
    struct Case {
        QSize view;
        DialogContentBox box;
    };
    // The expected boxes fit the view less 40 each way, held between 0 and 300 in width and 0 and
    // 500 in height. For 300x600 that is 260 and 560, the latter cut to 500; for 800x39 the height
    // would be -1 and becomes 0.
    for (const auto& c : {Case{{300, 600}, {260, 500}}, Case{{800, 400}, {300, 360}}, Case{{340, 540}, {300, 500}},
                          Case{{30, 30}, {0, 0}}, Case{{800, 39}, {300, 0}}, Case{{0, 0}, {0, 0}}}) {
        EXPECT_EQ(dialogContentBox(c.view), c.box) << c.view.width() << "x" << c.view.height();
    }
}

TEST_F(DialogTest, ContentBoxFollowsTheWindowAndScrollsWhatIsTaller) {
    resizeWindow({800, 900});
    // At 2000 the content is far taller than the 500 limit, so the scroll area must have a range
    // to scroll.
    auto* dialog = new CommonDialog(QStringLiteral("Title"), new DialogBox({300, 2000}), {new TextButton("OK")});
    (void)nav->push<bool>(std::make_unique<DialogRoute>(dialog, false));
    settle();
    EXPECT_EQ(dialog->contentBox(), (DialogContentBox{300, 500}));
    EXPECT_EQ(dialog->contentRect().size(), QSize(300, 500));
    EXPECT_EQ(dialog->scrollArea()->geometry(), dialog->contentRect());
    EXPECT_GT(dialog->scrollArea()->verticalScrollBar()->maximum(), 0);

    // A smaller window: the limit follows, and the frame still fits the
    // route's margins, so the box may be lower than its limit.
    for (const auto& [view, box] : {std::pair{QSize(300, 600), DialogContentBox{260, 500}},
                                    std::pair{QSize(800, 400), DialogContentBox{300, 360}},
                                    std::pair{QSize(800, 30), DialogContentBox{300, 0}}}) {
        resizeWindow(view);
        settle();
        EXPECT_EQ(dialog->contentBox(), box) << view.width() << "x" << view.height();
        EXPECT_LE(dialog->scrollArea()->height(), box.maxHeight);
        EXPECT_LE(dialog->scrollArea()->width(), box.width);
        // The bound is on the whole dialog, title and actions included. At 800x400 it is 352,
        // already below the content limit of 360, so the content has to give way. At a height of
        // 30 the difference is -18, and the floor of 1 applies.
        EXPECT_LE(dialog->height(), std::max(1, view.height() - 48));
    }
}

TEST_F(DialogTest, ActionsSitAtTheEndInTheirOrder) {
    auto* first = new TextButton("Cancel");
    auto* second = new TextButton("Submit");
    auto* dialog = new CommonDialog(QStringLiteral("T"), new DialogBox({300, 40}), {first, second});
    (void)nav->push<bool>(std::make_unique<DialogRoute>(dialog, false));
    settle();
    // QRect::right() is x + width - 1, the last column inside the rectangle, hence the extra 1
    // after the padding.
    EXPECT_EQ(second->geometry().right(), dialog->width() - CommonDialogStyle::padding - 1);
    EXPECT_LT(first->geometry().right(), second->geometry().left());
    EXPECT_EQ(first->geometry().top(), second->geometry().top());
}

TEST_F(DialogTest, InputDialogOffersCancelWhenTheValueIsTheResetValueElseReset) {
    struct Case {
        QString value;
        std::optional<QString> reset;
        bool offersReset;
    };
    // The three cases are a value equal to the reset value, a value that differs from it, and no
    // reset value. Only the second offers Reset.
    for (const auto& c : {Case{"7890", "7890", false}, Case{"1234", "7890", true}, Case{"1234", std::nullopt, false}}) {
        InputDialogOptions options;
        options.title = "Port";
        options.value = c.value;
        options.resetValue = c.reset;
        // Reset never validates: a validator that refuses everything does not stop it.
        options.validator = [](const QString&) { return std::optional<QString>("never"); };
        auto future = showInputDialog(context(), options);
        settle();
        auto* dialog = top<InputDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->offersReset(), c.offersReset) << c.value.toStdString();
        EXPECT_EQ(dialog->firstAction()->text(), c.offersReset ? "Reset" : "Cancel");
        EXPECT_EQ(dialog->submitButton()->text(), "Submit");
        // Typing does not change the decision.
        QTest::keyClicks(dialog->field()->editor(), "5");
        // The choice is made from the value the dialog opened with. The typed 5 makes 7890 differ
        // from its reset value, yet the button still says Cancel.
        EXPECT_EQ(dialog->firstAction()->text(), c.offersReset ? "Reset" : "Cancel");
        click(dialog->firstAction());
        ASSERT_TRUE(future.isFinished());
        // Reset completes with the reset value, not with the edited text; Cancel completes with
        // nullopt.
        EXPECT_EQ(future.result(), c.offersReset ? c.reset : std::nullopt);
        // Lets the closed dialog finish leaving before the next case opens its own and asks for
        // the top route.
        settle();
    }
}

TEST_F(DialogTest, InputDialogSubmitValidatesAndReturnsTheTextUntrimmed) {
    InputDialogOptions options;
    options.title = "Name";
    options.value = "";
    // Trims only to decide whether the text is blank. The text itself is not altered, so the outer
    // spaces must survive into the result.
    options.validator = [](const QString& text) -> std::optional<QString> {
        if (text.trimmed().isEmpty()) return QString("required");
        return std::nullopt;
    };
    auto future = showInputDialog(context(), options);
    settle();
    auto* dialog = top<InputDialog>();
    ASSERT_NE(dialog, nullptr);
    click(dialog->submitButton());
    // A refused submit leaves the dialog open and the future pending, and puts the validator's
    // message on the field.
    EXPECT_FALSE(future.isFinished());
    EXPECT_EQ(dialog->field()->error(), QString("required"));
    QTest::keyClicks(dialog->field()->editor(), "  a b  ");
    EXPECT_EQ(dialog->field()->error(), std::nullopt) << "checked after each change";
    // Return in the field submits instead of breaking the line.
    QTest::keyClick(dialog->field()->editor(), Qt::Key_Return);
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), QString("  a b  "));
}

TEST_F(DialogTest, InputDialogEmptyTextIsAcceptedWithoutAValidator) {
    InputDialogOptions options;
    options.title = "Hint";
    options.value = "x";
    auto future = showInputDialog(context(), options);
    settle();
    auto* dialog = top<InputDialog>();
    // Removes the x only because the caret starts behind it; at the start of the text Backspace
    // would do nothing.
    QTest::keyClick(dialog->field()->editor(), Qt::Key_Backspace);
    click(dialog->submitButton());
    ASSERT_TRUE(future.isFinished());
    // Submitting an emptied field gives a string, which is different from the nullopt of a
    // cancelled dialog.
    EXPECT_EQ(future.result(), QString(""));
}

TEST_F(DialogTest, InputDialogMaximumLengthRefusesMoreAndShowsTheCounter) {
    InputDialogOptions options;
    options.title = "SSID";
    options.value = "";
    options.maxLength = 32;
    (void)showInputDialog(context(), options);
    settle();
    auto* field = top<InputDialog>()->field();
    EXPECT_EQ(field->counterText(), "0/32");
    // One key more than the limit: the 33rd is dropped, and the 32 before it stay.
    QTest::keyClicks(field->editor(), QString(33, QChar('w')));
    EXPECT_EQ(field->text(), QString(32, QChar('w')));
    EXPECT_EQ(field->counterText(), "32/32");
    // A paste past the limit keeps only what fits.
    field->setText("abc");
    field->editor()->moveCursor(QTextCursor::Start);
    field->editor()->insertPlainText(QString(40, QChar('z')));
    // The text already there counts towards the limit and is kept: 32 less the 3 of abc leaves
    // room for 29 of the 40 inserted characters, even though they go in at the front.
    EXPECT_EQ(field->text(), QString(29, QChar('z')) + "abc");
}

TEST_F(DialogTest, InputFieldGrowsFromOneToFiveLines) {
    InputDialogOptions options;
    options.title = "URL";
    options.value = "";
    (void)showInputDialog(context(), options);
    settle();
    auto* dialog = top<InputDialog>();
    auto* field = dialog->field();
    EXPECT_EQ(field->visibleLines(), 1);
    const int oneLine = dialog->height();
    field->setText(QString(120, QChar('a')));
    // The dialog's height is compared below, and it follows the field only once the posted layout
    // work has been delivered.
    settle();
    const int lines = field->visibleLines();
    EXPECT_GT(lines, 1);
    EXPECT_LE(lines, InputDialog::maxLines);
    EXPECT_GT(dialog->height(), oneLine) << "the dialog grows with its field";
    // Far more text than the limit can show, so the line count must stop at exactly maxLines.
    field->setText(QString(5000, QChar('a')));
    EXPECT_EQ(field->visibleLines(), InputDialog::maxLines);
}

TEST_F(DialogTest, ALongErrorWrapsUnderTheFieldAndTheFieldGrows) {
    DialogFieldOptions options;
    QString message = QStringLiteral("short");
    // Captures the message by reference, so the test can lengthen it later without building a new
    // field. The message is declared before the field and so outlives it.
    options.validator = [&message](const QString&) -> std::optional<QString> { return message; };
    DialogField field(options);
    field.resize(240, field.heightForWidth(240));
    field.validate();
    const int oneLine = field.heightForWidth(240);
    // Eight words of twelve letters, each with a space after it: 104 characters that offer places
    // to wrap.
    message = QString(12, QChar('w')).append(' ').repeated(8);
    field.setText(QStringLiteral("x"));
    field.validate();
    EXPECT_GT(field.heightForWidth(240), oneLine) << "the whole message is shown on more lines";
    // The same message needs less height at 2000 than at 240, so the growth comes from wrapping at
    // the given width and not merely from a longer text.
    EXPECT_GT(field.heightForWidth(240), field.heightForWidth(2000));
}

TEST_F(DialogTest, AddDialogCallersValidatorFirstThenTheEmptyCheck) {
    struct Case {
        std::optional<std::string> callerMessage;
        QString expected;
    };
    // When the caller's validator has no objection, the built-in check speaks, and its message
    // starts with the field's label. When the caller's validator objects, its message is the one
    // shown.
    for (const auto& c : {Case{std::nullopt, "Value cannot be empty"}, Case{"Bad value", "Bad value"}}) {
        form::Field value;
        value.label = "Value";
        // Copies the message into the lambda, so the validator does not refer back to the loop's
        // case.
        value.validator = [m = c.callerMessage](const std::string&) { return m; };
        auto future = showAddDialog(context(), "Add", value);
        settle();
        auto* dialog = top<AddDialog>();
        ASSERT_NE(dialog, nullptr);
        // This form of the dialog has no key field, and the accessor says so with null.
        EXPECT_EQ(dialog->keyField(), nullptr);
        click(dialog->confirmButton());
        EXPECT_FALSE(future.isFinished());
        EXPECT_EQ(dialog->valueField()->error(), c.expected);
        // Closes the dialog without confirming, which must still complete the future, with
        // nullopt.
        nav->maybePop();
        ASSERT_TRUE(future.isFinished());
        EXPECT_EQ(future.result(), std::nullopt) << "dismissed";
        settle();
    }
}

TEST_F(DialogTest, AddDialogWithKeyReturnsThePairAndRequiresBoth) {
    form::Field key;
    key.label = "Key";
    form::Field value;
    value.label = "Value";
    value.value = "1.1.1.1";
    auto future = showAddKeyValueDialog(context(), "Add host", key, value);
    settle();
    auto* dialog = top<AddDialog>();
    // The value is filled in beforehand and the key is not, so only the key may report an error.
    // Neither field has a validator set here, so the message comes from the built-in check.
    click(dialog->confirmButton());
    EXPECT_FALSE(future.isFinished());
    EXPECT_EQ(dialog->keyField()->error(), QString("Key cannot be empty"));
    EXPECT_EQ(dialog->valueField()->error(), std::nullopt);
    QTest::keyClicks(dialog->keyField()->editor(), "dns.local");
    // Return in the value field confirms the whole dialog, just as the button does.
    QTest::keyClick(dialog->valueField()->editor(), Qt::Key_Return);
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), std::make_optional(std::pair<QString, QString>("dns.local", "1.1.1.1")));
}

// Whatever the dialog, typing right after it opens goes into its first field.
TEST_F(DialogTest, EveryInputDialogOpensWithTheCaretInItsFirstField) {
    form::Field key;
    key.label = "Key";
    form::Field value;
    value.label = "Value";
    value.value = "1.1.1.1";
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<DialogField*()> first;
        QString typed;
    };
    InputDialogOptions ssid;
    ssid.title = "Add SSID";
    ssid.value = "";
    InputDialogOptions port;
    port.title = "Port";
    port.value = "78";
    // The lambdas refer to the locals above and run only in the loop below, while those are alive.
    // The first field is looked up by a function because its dialog does not exist until open()
    // has run.
    const std::vector<Case> cases{
        {"input", [&] { (void)showInputDialog(context(), ssid); }, [&] { return top<InputDialog>()->field(); },
         "home-wifi"},
        {"input with a value", [&] { (void)showInputDialog(context(), port); },
         [&] { return top<InputDialog>()->field(); }, "7890"},
        {"add", [&] { (void)showAddDialog(context(), "Add", value); },
         [&] { return top<AddDialog>()->valueField(); }, "1.1.1.1:53"},
        {"add key and value", [&] { (void)showAddKeyValueDialog(context(), "Add host", key, value); },
         [&] { return top<AddDialog>()->keyField(); }, "dns.local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        settle();
        DialogField* field = c.first();
        ASSERT_NE(field, nullptr);
        // Asks the window which child holds its focus. This works even when the window is not the
        // active one, as can happen in a test run.
        ASSERT_EQ(window.focusWidget(), field->editor());
        // The caret stands after what the field holds.
        const QString before = field->text();
        // Types only what is missing: with 78 in the field, the keys are 9 and 0. A caret at the
        // start would give 9078 instead of 7890.
        QTest::keyClicks(window.focusWidget(), c.typed.mid(before.size()));
        EXPECT_EQ(field->text(), c.typed);
        nav->maybePop();
        settle();
    }
}

// --- selection controls -----------------------------------------------------------------

using ToggleTest = test::ManualClockTest;

TEST_F(ToggleTest, SwitchThumbIsSixteenOffTwentyFourOnTwentyEightPressed) {
    SwitchView view(nullptr, &clock);
    EXPECT_EQ(view.size(), QSizeF(52, 32));
    EXPECT_DOUBLE_EQ(view.thumbDiameter(), 16);
    view.setChecked(true);
    advance(100ms);
    // After 100ms the thumb must be strictly between its two sizes, which shows that the change is
    // animated. Another 200ms takes it to the end.
    EXPECT_GT(view.thumbDiameter(), 16);
    EXPECT_LT(view.thumbDiameter(), 24);
    advance(200ms);
    EXPECT_DOUBLE_EQ(view.thumbDiameter(), 24);
    // The pressed size applies at once; the clock is not advanced between this call and the check.
    view.setInteraction({.hovered = false, .focused = false, .pressed = true});
    EXPECT_DOUBLE_EQ(view.thumbDiameter(), 28);
    // The second argument turns the animation off, so position and size are final without
    // advancing the clock.
    view.setChecked(false, false);
    view.setInteraction({});
    EXPECT_DOUBLE_EQ(view.position(), 0.0) << "an instant change";
    EXPECT_DOUBLE_EQ(view.thumbDiameter(), 16);
}

TEST_F(ToggleTest, ThumbTravelsAlongTheTrack) {
    SwitchView view(nullptr, &clock);
    const QRectF track(0, 0, 52, 32);
    EXPECT_EQ(view.thumbCentre(track), QPointF(16, 16));
    view.setChecked(true, false);
    // The thumb's centre stays 16 from the nearer end of the track: 16 when off, 52 - 16 = 36 when
    // on.
    EXPECT_EQ(view.thumbCentre(track), QPointF(36, 16));
}

TEST_F(ToggleTest, ControlsReportTheAskedValueAndShowOnlyWhatTheirOwnerSets) {
    struct Case {
        ToggleButton* button;
        QSize size;
        QSizeF control;
    };
    CommonSwitch sw(false);
    CommonRadio radio(true);
    CommonCheckBox box(false);
    for (const auto& c : {Case{&sw, {60, 48}, {52, 32}}, Case{&radio, {40, 40}, {20, 20}},
                          Case{&box, {48, 48}, {18, 18}}}) {
        // The button's hint is larger than the control drawn in it, as with the switch: 60x48
        // around 52x32.
        EXPECT_EQ(c.button->sizeHint(), c.size);
        EXPECT_EQ(c.button->view().size(), c.control);
        std::vector<bool> asked;
        // The handler writes to this round's vector, so each button may be clicked only within its
        // own round.
        QObject::connect(c.button, &ToggleButton::valueRequested, [&](bool v) { asked.push_back(v); });
        const bool before = c.button->value();
        c.button->resize(c.size);
        c.button->show();
        QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(c.size.width() / 2, c.size.height() / 2));
        // Exactly one request, for the opposite of the current value. The radio starts on and
        // therefore asks for false.
        EXPECT_EQ(asked, std::vector<bool>{!before});
        EXPECT_EQ(c.button->value(), before) << "the owner sets the new value";
    }
}

TEST_F(ToggleTest, PaintsDifferForOnAndOffInBothThemes) {
    for (auto brightness : {Brightness::light, Brightness::dark}) {
        ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), brightness));
        for (int kind = 0; kind < 3; ++kind) {
            std::unique_ptr<ToggleView> view;
            if (kind == 0) view = std::make_unique<SwitchView>(nullptr, &clock);
            if (kind == 1) view = std::make_unique<RadioView>(nullptr, &clock);
            if (kind == 2) view = std::make_unique<CheckBoxView>(nullptr, &clock);
            const auto render = [&] {
                QImage image(60, 48, QImage::Format_ARGB32_Premultiplied);
                // A new QImage holds undefined pixels. Without the fill, the comparison of on and
                // off could differ by chance.
                image.fill(Qt::transparent);
                QPainter painter(&image);
                view->paint(painter, QRectF(0, 0, 60, 48));
                return image;
            };
            const QImage off = render();
            // Without animation, so the next render shows the final state and not its first frame.
            view->setChecked(true, false);
            const QImage on = render();
            EXPECT_NE(off, on) << kind;
            // The radio's dot and the check box's fill are in the primary colour.
            if (kind == 1) {
                // The middle of the 60x48 image, where the radio's dot lies.
                EXPECT_EQ(on.pixelColor(30, 24).rgb(), currentTheme().colors.primary.rgb());
            }
            if (kind == 2) {
                // An 18 pixel box centred in the image spans 15 to 33 from top to bottom, so this
                // point is 3 pixels inside its upper edge.
                EXPECT_EQ(on.pixelColor(30, 18).rgb(), currentTheme().colors.primary.rgb());
            }
        }
    }
    // The theme belongs to the whole process, so tests that run later would otherwise inherit the
    // dark one.
    ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), Brightness::light));
}

TEST_F(ToggleTest, SwitchTakesItsAccentTrackAndThumbWhileOnInBothThemesAndTheRolesOtherwise) {
    const QColor green(0x10B981);
    const QColor white(Qt::white);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), brightness));
        // Read after setTheme(), so the expected colours are those of the brightness under test.
        const auto& c = currentTheme().colors;
        SwitchView view(nullptr, &clock);
        view.setChecked(true, false);
        // The track's left end, clear of the thumb on the right, and the
        // thumb's centre.
        const auto colours = [&] {
            QImage image(60, 48, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            view.paint(painter, QRectF(0, 0, 60, 48));
            // Ends the painting before any pixel is read back.
            painter.end();
            // The rectangle is the 52x32 track centred in 60x48: 4 from the left and 8 from the
            // top. With the switch on, the thumb's centre falls at 40, 24.
            const QPointF thumb = view.thumbCentre(QRectF(4, 8, 52, 32));
            // With a diameter of 24 the thumb covers 28 to 52 across, so the sample at 12 sees
            // only the track. The colours are compared without alpha.
            return std::pair(image.pixelColor(12, 24).rgb(), image.pixelColor(thumb.toPoint()).rgb());
        };
        EXPECT_EQ(colours(), std::pair(c.primary.rgb(), c.onPrimary.rgb()));
        int repaints = 0;
        QObject::connect(&view, &ToggleView::changed, [&] { ++repaints; });
        view.setAccent(SwitchAccent{green, white});
        // Setting an accent must announce the change by itself and just once, since the switch's
        // value has not changed.
        EXPECT_EQ(repaints, 1);
        EXPECT_EQ(colours(), std::pair(green.rgb(), white.rgb()));
        view.setChecked(false, false);
        EXPECT_NE(colours().first, green.rgb()) << "off keeps the neutral track";
        view.setChecked(true, false);
        // Removing the accent must bring back the theme's roles, with nothing of the green or
        // white left behind.
        view.setAccent(std::nullopt);
        EXPECT_EQ(colours(), std::pair(c.primary.rgb(), c.onPrimary.rgb()));
    }
    ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), Brightness::light));
}

}  // namespace
}  // namespace tessarin
