// How a long panel text is laid out: the widths a layout tries are answered
// without laying the text out, the text is laid out once for the width it is
// shown at (at most once an event-loop turn), and that height then replaces
// the estimate, in a plain layout and in a ticket's bubble.
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/support/ticket_cards.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

namespace tessarin {
namespace {

QString unbrokenRun() {
    QString text;
    while (text.size() < SafeRichTextStyle::maxShownCharacters * 2) text += QStringLiteral("Tessarin0123456789abcdef");
    return text;
}

QString words() {
    QString text;
    while (text.size() < SafeRichTextStyle::maxShownCharacters * 2)
        text += QStringLiteral("很长的回复 words that wrap at the end of a line, ");
    return text;
}

// Runs the event loop until nothing is pending for a few passes.
void settle() {
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

struct Shown {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SafeRichText* text = new SafeRichText(nullptr);
    Shown() {
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(text);
        column->addStretch(1);
    }
};

TEST(SafeRichTextLayout, TheWidthsALayoutTriesAreEstimatedAndOnlyTheShownOneIsLaidOut) {
    struct Case {
        const char* name;
        QString text;
        bool markdown;
    };
    const Case cases[] = {{"run as html", unbrokenRun(), false},
                          {"words as html", words(), false},
                          {"words as markdown", words(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown;
        SafeRichText* text = shown.text;
        if (c.markdown) text->setMarkdownContent(c.text);
        else text->setHtmlContent(c.text);
        // What a dialog's layout asks in one turn before it settles.
        std::map<int, int> guessed;
        for (const int width : {640, 638, 626, 352, 338}) guessed[width] = text->heightForWidth(width);
        EXPECT_EQ(text->layoutRuns(), 0) << "no width is laid out before the text is shown";
        EXPECT_EQ(text->laidOutWidth(), -1);

        QSignalSpy measured(text, &SafeRichText::measured);
        shown.window->resize(338, 16000);
        shown.window->show();
        settle();
        EXPECT_EQ(text->layoutRuns(), 1) << "laid out once, at the width it is shown at";
        EXPECT_EQ(text->laidOutWidth(), 338);
        // The real height has replaced the estimate.
        const SafeRichText::Measure real = text->measure(338);
        EXPECT_FALSE(real.estimated);
        EXPECT_EQ(text->layoutRuns(), 1);
        EXPECT_EQ(text->heightForWidth(338), real.height);
        EXPECT_EQ(text->height(), real.height);
        EXPECT_LE(real.idealWidth, 338);
        // The estimate was near enough that the first frame did not jump far.
        EXPECT_LE(std::abs(guessed[338] - real.height), real.height / 5)
            << "estimated " << guessed[338] << ", laid out " << real.height;
        if (guessed[338] != real.height) EXPECT_GE(measured.count(), 1);
        // The whole text is in: the cut mark ends it.
        EXPECT_TRUE(text->document()->toPlainText().endsWith(QChar(kCutMark)));
    }
}

TEST(SafeRichTextLayout, ResizesInOneTurnLayOutOnceAndANewWidthWaitsForTheNextTurn) {
    Shown shown;
    SafeRichText* text = shown.text;
    text->setHtmlContent(unbrokenRun());
    shown.window->resize(480, 16000);
    shown.window->show();
    settle();
    ASSERT_EQ(text->layoutRuns(), 1);

    // Two widths and every width a layout may try, in one turn: one layout.
    shown.window->resize(900, 16000);
    for (int width = 300; width < 900; width += 7) (void)text->heightForWidth(width);
    shown.window->resize(360, 16000);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(text->layoutRuns(), 2);
    EXPECT_EQ(text->laidOutWidth(), 360);

    // Another width right after, still in that turn, waits for the next one.
    shown.window->resize(420, 16000);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(text->layoutRuns(), 2) << "a second layout in the same turn";
    settle();
    EXPECT_EQ(text->layoutRuns(), 3);
    EXPECT_EQ(text->laidOutWidth(), 420);
    EXPECT_EQ(text->height(), text->measure(420).height);

    // A width between the widest line and the width laid out breaks the
    // lines at the same places: known without a layout.
    const SafeRichText::Measure at420 = text->measure(420);
    EXPECT_EQ(text->measure(at420.idealWidth).height, at420.height);
    EXPECT_EQ(text->layoutRuns(), 3);

    // Measured at another width while shown, it goes back to its own.
    (void)text->measure(200);
    EXPECT_EQ(text->laidOutWidth(), 200);
    QTest::qWait(50);
    EXPECT_EQ(text->laidOutWidth(), 420);
}

TEST(SafeRichTextLayout, ATicketBubbleTakesTheRealHeightOnceItsLongTextIsLaidOut) {
    for (const QString& message : {unbrokenRun(), words()}) {
        auto window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        auto* bubble = new MessageBubble(ApiJson{{"message", message.toStdString()}, {"is_me", false}}, nullptr);
        column->addWidget(bubble);
        column->addStretch(1);
        bubble->fitTo(400);
        auto* body = bubble->findChild<SafeRichText*>();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->layoutRuns(), 0) << "fitted from an estimate before it is shown";
        window->resize(480, 8000);
        window->show();
        settle();
        EXPECT_EQ(body->layoutRuns(), 1);
        const SafeRichText::Measure real = body->measure(body->width());
        EXPECT_FALSE(real.estimated);
        EXPECT_EQ(body->height(), real.height + 2) << "the bubble holds the laid-out height";
        EXPECT_LE(body->document()->idealWidth(), body->width() + 1);
        EXPECT_LE(bubble->width(), 400);
    }
}

// A short text keeps exact answers for every width, as before.
TEST(SafeRichTextLayout, AShortTextAnswersEveryWidthExactly) {
    SafeRichText text(nullptr);
    text.setMarkdownContent(QStringLiteral("短短的一句话，a few words"));
    const int height = text.heightForWidth(300);
    EXPECT_FALSE(text.quickMeasure(300).estimated);
    EXPECT_EQ(text.layoutRuns(), 1);
    EXPECT_EQ(height, text.measure(300).height);
    EXPECT_GT(height, 0);
    EXPECT_LE(text.quickMeasure(60).height, 6 * height);
    EXPECT_GT(text.quickMeasure(60).height, height);
}

// A short bubble is as wide as its text: the text starts at its left edge,
// with nothing to scroll sideways (a wrap wider than the box scrolled the
// first glyph out of sight).
TEST(SafeRichTextLayout, AShortBubbleShowsItsTextFromTheLeftEdge) {
    for (const bool mine : {true, false}) {
        auto window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        auto* bubble = new MessageBubble(ApiJson{{"message", "香港节点今天一直超时。"}, {"is_me", mine}}, nullptr);
        column->addWidget(bubble);
        column->addStretch(1);
        bubble->fitTo(360);
        window->resize(480, 600);
        window->show();
        settle();
        bubble->fitTo(375);
        settle();
        auto* body = bubble->findChild<SafeRichText*>();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->horizontalScrollBar()->maximum(), 0) << "mine " << mine;
        EXPECT_EQ(body->horizontalScrollBar()->value(), 0) << "mine " << mine;
        EXPECT_LE(body->document()->idealWidth(), body->viewport()->width()) << "mine " << mine;
    }
}

}  // namespace
}  // namespace tessarin
