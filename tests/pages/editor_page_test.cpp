/*
 * Checks an editor page from the outside: loading, editing, saving, finding, folding, importing
 * and closing. A fixture holds the page and the doubles around it: a local HTTP server, a fake
 * file dialog, a scripted answer to the URL question, and vectors that record notices and saves.
 * Its tests choose parameters, build the page through make(), act on it with keys or direct calls,
 * then read back the page and those vectors. Timers and slices move when a test calls advance();
 * network and file results are awaited through test::waitFor. Two plain tests at the end need no
 * fixture.
 */
#include "common/net/request.h"
#include "l10n/l10n.h"
#include "pages/editor_page.h"
#include "platform/picker.h"
#include "support/fake_services.h"
#include "support/test_support.h"
#include "widgets/buttons.h"
#include "widgets/code_editor.h"
#include "widgets/code_find.h"
#include "widgets/code_folding.h"
#include "widgets/code_highlighter.h"
#include "widgets/dialog_field.h"
#include "widgets/find_panel.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"
#include "widgets/manual_clock.h"
#include "widgets/switchers.h"

#include <QContextMenuEvent>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLineEdit>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a fresh fixture per test, so the recorded notices, saves and queued dialog
// choices start empty. A test that makes several pages shares them between those pages and has to
// clear them itself.
class EditorPageTest : public test::ManualClockTest {
protected:
    // Runs once, before the first test of the suite. The English menu labels compared below depend
    // on it.
    static void SetUpTestSuite() { AppLocalizations::load(Locale(QStringLiteral("en"))); }

    // Port 0 lets the system pick a free port, so parallel runs do not collide. The chosen number
    // is kept because url() builds its addresses from it.
    EditorPageTest() {
        server.route("/profile.yaml", [] { return QHttpServerResponse("text/plain", QByteArray("imported: 1\n")); });
        server.route("/missing", [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound); });
        port = server.listen(QHostAddress::LocalHost, 0);
    }

    // Two arguments steer the state under test: content without a value means the page is still
    // loading, and editable decides whether onSave is set. Without onSave the page is read-only,
    // even though titleEditable and allowImport stay true here.
    EditorPageParams params(std::optional<QString> content = QStringLiteral("a: 1\n"), bool editable = true) {
        EditorPageParams p;
        p.title = QStringLiteral("profile");
        p.content = std::move(content);
        p.languages = {Language::yaml};
        p.allowImport = true;
        p.titleEditable = true;
        if (editable) {
            p.onSave = [this](QWidget*, const QString& title, const QString& text) {
                saved.emplace_back(title, text);
            };
        }
        return p;
    }

    // Every callback captures the fixture, so a page must not outlive it. The cancel token is
    // passed on to the client unchanged; that link is what lets a closing page stop a running
    // request.
    EditorPageServices services() {
        EditorPageServices s;
        s.fetchText = [this](const QString& url, std::shared_ptr<CancelToken> token) {
            return request.getTextResponseForUrl(url, token);
        };
        s.picker = &picker;
        s.askText = [this](QWidget*, const QString&, const QString&,
                           std::function<std::optional<QString>(const QString&)> validator) {
            // The scripted answer goes through the page's own validator, as typed text would, so
            // an address it rejects fails the test here. An empty answer skips this and stands for
            // a cancelled question.
            if (answer) {
                EXPECT_FALSE(validator(*answer).has_value());
            }
            return QtFuture::makeReadyFuture(answer);
        };
        s.notice = [this](const QString& text) { notices.push_back(text); };
        s.scheduler = &scheduler;
        s.clock = &clock;
        return s;
    }

    // The fixture owns the page and the caller gets a plain pointer. A second call destroys the
    // earlier page once the new one is built, so pointers from earlier calls must not be used
    // afterwards.
    EditorPage* make(EditorPageParams p, bool mobile = false) {
        auto s = services();
        s.isMobileView = mobile;
        page = std::make_unique<EditorPage>(std::move(p), std::move(s));
        page->resize(800, 600);
        page->show();
        return page.get();
    }

    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

    // The name is fixed, so a later call overwrites the earlier file. The QFile closes on return,
    // which flushes the bytes to disk before the picker opens the path.
    QString pickable(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("picked.yaml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QHttpServer server;
    quint16 port = 0;
    QtScheduler requestScheduler;
    // The client gets a scheduler of its own instead of the manual one, so advance() does not
    // drive its timing. It keeps a pointer to requestScheduler, which therefore has to be declared
    // first.
    Request request{{[] { return std::string("test/1"); }, &requestScheduler}};
    QTemporaryDir dir;
    test::FakeFileDialogs dialogs;
    Picker picker{dialogs, QDir::tempPath()};
    std::optional<QString> answer;
    std::vector<QString> notices;
    std::vector<std::pair<QString, QString>> saved;
    // Declared last so that it is destroyed first, while the picker, the client and the vectors
    // its callbacks refer to still exist. Members the page depends on belong above this line.
    std::unique_ptr<EditorPage> page;
};

TEST_F(EditorPageTest, SaveIsEnabledOnlyWhileTitleOrTextDiffer) {
    auto* p = make(params());
    ASSERT_NE(p->saveButton(), nullptr);
    EXPECT_FALSE(p->saveButton()->isEnabled());
    p->editor()->setFocus();
    p->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(p->editor(), Qt::Key_X);
    EXPECT_TRUE(p->saveButton()->isEnabled());
    // Taking the letter out again must disable the button, although two edits have been made.
    // Saving thus depends on comparing the text with the given content, not on a flag set by the
    // first edit.
    QTest::keyClick(p->editor(), Qt::Key_Backspace);
    EXPECT_FALSE(p->saveButton()->isEnabled());

    p->titleField()->setText(QStringLiteral("renamed"));
    EXPECT_TRUE(p->saveButton()->isEnabled());
    p->saveButton()->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], std::make_pair(QStringLiteral("renamed"), QStringLiteral("a: 1\n")));
}

TEST_F(EditorPageTest, TheTitleTakesAtMostTwentyCharacters) {
    auto* p = make(params());
    p->titleField()->clear();
    // These are 21 letters, a to u, typed one key at a time. The first 20 are taken and the u is
    // refused.
    QTest::keyClicks(p->titleField(), QStringLiteral("abcdefghijklmnopqrstu"));
    EXPECT_EQ(p->titleText(), QStringLiteral("abcdefghijklmnopqrst"));
}

// The cap is on typing: a longer stored title stays whole and is saved
// whole, and a title that cannot be edited is elided, never cut.
TEST_F(EditorPageTest, ALongerTitleIsKeptWholeAndElidedWhenReadOnly) {
    // 35 characters long, well past the cap of 20 that applies to typing.
    const QString longTitle = QStringLiteral("Tessarin subscription of the office");
    auto given = params();
    given.title = longTitle;
    auto* p = make(given);
    EXPECT_EQ(p->titleField()->text(), longTitle);
    EXPECT_EQ(p->titleText(), longTitle);
    p->titleField()->end(false);
    QTest::keyClicks(p->titleField(), QStringLiteral("x"));
    EXPECT_EQ(p->titleText(), longTitle) << "no typing past the cap";
    // The title has not changed, so the text has to, or the save button would stay disabled and
    // the click would do nothing.
    p->editor()->setPlainText(QStringLiteral("b: 2\n"));
    p->saveButton()->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, longTitle);
    // Shortened below the cap, typing stops at it again.
    p->titleField()->setText(QStringLiteral("abcdefghijklmnopqr"));
    p->titleField()->end(false);
    // 18 letters are in the field, so s and t still fit and u and v are refused.
    QTest::keyClicks(p->titleField(), QStringLiteral("stuv"));
    EXPECT_EQ(p->titleText(), QStringLiteral("abcdefghijklmnopqrst"));

    auto readOnly = params(QStringLiteral("a: 1\n"), false);
    readOnly.title = longTitle;
    readOnly.titleEditable = false;
    // This destroys the first page; p is not used from here on.
    auto* preview = make(readOnly);
    preview->resize(360, 600);
    // Lets the resize reach the title field before its text is read, since the elided form depends
    // on the field's width.
    QCoreApplication::processEvents();
    EXPECT_EQ(preview->titleText(), longTitle);
    // The field's text is what is drawn and may be cut short, while titleText() keeps returning
    // the whole title. Code that needs the real title has to use the latter.
    const QString shown = preview->titleField()->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Dropping the final ellipsis must leave a true beginning of the title, which rules out
    // eliding in the middle or at the start.
    EXPECT_TRUE(longTitle.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(preview->titleField()->fontMetrics().horizontalAdvance(shown), preview->titleField()->width());
    preview->resize(1400, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(preview->titleField()->text(), longTitle) << "wide enough: the whole title";
}

TEST_F(EditorPageTest, TheLoadingCoverFadesOutAndLeavesNoUndo) {
    // No content is given, which is different from empty content: the page shows its loading cover
    // and reports empty text.
    auto p0 = params(std::nullopt, false);
    auto* p = make(p0);
    EXPECT_TRUE(p->isLoading());
    EXPECT_EQ(p->cover()->currentKey(), QStringLiteral("loading"));
    EXPECT_TRUE(p->text().isEmpty());
    // Lets a whole switcher period pass first, so the fade looked at below is the one that
    // setParams() starts.
    advance(DurationTokens::switcher);

    auto next = params(QStringLiteral("loaded: true\n"), false);
    p->setParams(next);
    EXPECT_EQ(p->text(), QStringLiteral("loaded: true\n"));
    EXPECT_EQ(p->cover()->currentKey(), QStringLiteral("content"));
    const auto shown = p->cover()->shown();
    // The switcher holds both children during the fade, the old one in front of the list and
    // marked as leaving, while currentKey() already names the new one.
    ASSERT_EQ(shown.size(), 2u);  // the cover is still fading out
    EXPECT_TRUE(shown.front().leaving);
    // One frame past the duration and then one more: by that time the leaving cover must be gone
    // from the list.
    advance(DurationTokens::switcher + 16ms);
    advance(16ms);
    EXPECT_EQ(p->cover()->shown().size(), 1u);
    // Were the loaded text an undoable edit, one undo would take the user back to an empty page.
    EXPECT_FALSE(p->editor()->document()->isUndoAvailable());
}

TEST_F(EditorPageTest, ALaterContentKeepsTheUsersEditAndReplacesAnUneditedText) {
    auto* p = make(params(QStringLiteral("v: 1\n")));
    // The text still equals the first content, so the newer content replaces it, again without an
    // undo step.
    p->setParams(params(QStringLiteral("v: 2\n")));
    EXPECT_EQ(p->text(), QStringLiteral("v: 2\n"));
    EXPECT_FALSE(p->editor()->document()->isUndoAvailable());

    p->editor()->moveCursor(QTextCursor::End);
    p->editor()->insertPlainText(QStringLiteral("mine: 1\n"));
    // The text now differs from the content it came from, so the third version becomes the one to
    // compare with but does not touch what the user typed. The undo history survives as well.
    p->setParams(params(QStringLiteral("v: 3\n")));
    EXPECT_EQ(p->text(), QStringLiteral("v: 2\nmine: 1\n"));
    EXPECT_TRUE(p->editor()->document()->isUndoAvailable());
    // The text differs from the newest content, so it can be saved.
    EXPECT_TRUE(p->canSave());
}

TEST_F(EditorPageTest, FindUndoAndSaveWorkOnAFiveMegabyteFile) {
    // size() counts UTF-16 units, which equals the byte count here because the text is plain
    // ASCII. At no more than 73 characters an entry, the loop makes about 72,000 nodes.
    QString content = QStringLiteral("proxies:\n");
    for (int i = 0; content.size() < 5 * 1024 * 1024; ++i)
        content += QStringLiteral("  - name: \"node %1\"\n    server: host%1.example.com\n    port: %2\n").arg(i).arg(i % 60000);
    // Matches are the hosts whose number begins with 12: 12 itself, 120 to 129, 1200 to 1299 and
    // 12000 to 12999, or 1 + 10 + 100 + 1000 = 1111.
    const qsizetype expectedMatches = content.count(QStringLiteral("host12"));
    auto* p = make(params(content));
    // The page opens at once and fills in slices; it is the load, not an edit.
    EXPECT_TRUE(p->editor()->isFilling());
    // text() must give the whole content while the widget still holds part of it. Otherwise the
    // page would look edited, and a save at this moment would cut the file short.
    EXPECT_EQ(p->text(), content);
    EXPECT_FALSE(p->canSave());
    EXPECT_FALSE(p->menuEntries()[1].enabled);  // undo
    // An advance of zero runs the work that is due now on the manual scheduler, and that is enough
    // to finish the filling.
    advance(0ms);
    ASSERT_FALSE(p->editor()->isFilling());
    // Asks the Qt widget itself this time, so the check does not lean on the page's own text().
    EXPECT_EQ(p->editor()->toPlainText(), content);
    EXPECT_FALSE(p->saveButton()->isEnabled());

    p->handleSearch();
    QTest::keyClicks(p->findPanel()->input(), QStringLiteral("host12"));
    // Typing does not search at once; the search starts after this delay, which passes only on the
    // manual clock.
    advance(FindStyle::researchDelay);
    const auto& state = p->editor()->find().state();
    ASSERT_TRUE(state && state->result);
    EXPECT_EQ(static_cast<qsizetype>(state->result->matches.size()), expectedMatches);
    // The first match is current, so stepping back wraps round. The last one is in host12999, the
    // highest number in the list that begins with 12.
    p->editor()->find().previous();  // wraps to the last match, near the end
    EXPECT_EQ(p->editor()->textCursor().selectedText(), QStringLiteral("host12"));
    EXPECT_EQ(p->editor()->textCursor().selectionStart(), content.lastIndexOf(QStringLiteral("host12")));
    // The line find shows is coloured; lines never shown are not.
    EXPECT_FALSE(p->editor()->textCursor().block().layout()->formats().isEmpty());
    // The middle block belongs to a node around number 36,000, far from both the first and the
    // last match, so it shows whether colouring is limited to the lines in view.
    const QTextBlock middle = p->editor()->document()->findBlockByNumber(p->editor()->document()->blockCount() / 2);
    EXPECT_TRUE(middle.layout()->formats().isEmpty());
    p->editor()->find().close();

    p->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(p->editor(), Qt::Key_X);
    EXPECT_TRUE(p->saveButton()->isEnabled());
    p->saveButton()->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].second, content + u'x');
    // Saving does not change what the page compares with, as no new parameters arrive. After the
    // undo the text equals the given content again and there is nothing to save.
    p->editor()->undo();
    EXPECT_EQ(p->text(), content);
    EXPECT_FALSE(p->canSave());
}

TEST_F(EditorPageTest, FoldFindAndTheUndoOfALongImportWorkOnAFiveMegabyteFile) {
    QString content = QStringLiteral("proxies:\n");
    for (int i = 0; content.size() < 5 * 1024 * 1024; ++i)
        content += QStringLiteral("  - name: \"node %1\"\n    server: host%1.example.com\n").arg(i);
    content += QStringLiteral("rules:\n  - MATCH,DIRECT\n");
    auto* p = make(params(content));
    advance(0ms);
    ASSERT_FALSE(p->editor()->isFilling());
    QTextDocument& document = *p->editor()->document();

    // Folding the list hides all but three lines; find opens it again.
    ASSERT_TRUE(toggleFold(document, 0, Language::yaml));
    // The content ends in a line break, so the last block is empty. One step back is the MATCH
    // line, two is "rules:", and three is the last server line, which the fold hides.
    EXPECT_FALSE(document.lastBlock().previous().previous().previous().isVisible());
    EXPECT_TRUE(document.lastBlock().previous().previous().isVisible());  // rules:
    // A fold hides blocks without removing text, so neither text() nor the save state may notice
    // it.
    EXPECT_EQ(p->text(), content);
    EXPECT_FALSE(p->canSave());
    p->handleSearch();
    // The closing quote pins the whole number. About 92,000 nodes are generated, so number 77777
    // exists and lies deep inside the folded list.
    QTest::keyClicks(p->findPanel()->input(), QStringLiteral("node 77777\""));
    advance(FindStyle::researchDelay);
    ASSERT_TRUE(p->editor()->find().state()->result);
    EXPECT_EQ(p->editor()->textCursor().selectionStart(), content.indexOf(QStringLiteral("node 77777\"")));
    EXPECT_FALSE(isFolded(document, 0));
    p->editor()->find().close();
    // Find has opened the list, so it is folded again to give the undo below a fold to restore.
    ASSERT_TRUE(toggleFold(document, 0, Language::yaml));

    // A long import is one step: undo brings the file back as it was, folded
    // list included, and redo the import.
    const QString imported = QString(content).replace(QStringLiteral("server:"), QStringLiteral("host:"));
    dialogs.choices.push_back(pickable(imported.toUtf8()));
    // The new text is reported as soon as the import is done, though the editor is still filling.
    // Undo stays disabled until then, so it cannot work on a half-filled document.
    auto done = p->handleImportFromFile();
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_EQ(p->text(), imported);
    EXPECT_FALSE(p->menuEntries()[1].enabled);  // not while it fills
    advance(0ms);
    ASSERT_FALSE(p->editor()->isFilling());
    EXPECT_TRUE(p->saveButton()->isEnabled());
    ASSERT_TRUE(p->menuEntries()[1].enabled);
    p->editor()->undo();
    EXPECT_EQ(p->text(), content);
    // The document is asked for anew, so this check does not depend on the reference taken before
    // the import still being the one in use.
    EXPECT_TRUE(isFolded(*p->editor()->document(), 0));
    EXPECT_FALSE(p->saveButton()->isEnabled());
    ASSERT_TRUE(p->menuEntries()[2].enabled);  // redo
    p->editor()->redo();
    EXPECT_EQ(p->text(), imported);
    EXPECT_TRUE(p->saveButton()->isEnabled());
    p->saveButton()->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].second, imported);
}

// Line ends other than "\n" and no-break spaces are the file as opened:
// nothing counts as changed until the user edits.
TEST_F(EditorPageTest, AFileCountsAsUnchangedUntilAnEditWhateverItsLineEnds) {
    // Twice the size that is filled at once, so this case goes through the sliced filling while
    // the short ones do not.
    QString longCrlf;
    while (longCrlf.size() < CodeEditorStyle::fillAtOnce * 2) longCrlf += QStringLiteral("key: value\r\n");
    struct Case {
        const char* name;
        QString content;
    };
    const std::vector<Case> cases{
        {"CRLF", QStringLiteral("a: 1\r\nb: 2\r\n")},
        {"long CRLF", longCrlf},
        {"lone CR", QStringLiteral("a: 1\rb: 2\n")},
        {"no-break space", QStringLiteral("name: a") + QChar(QChar::Nbsp) + QStringLiteral("b\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture, so the save recorded by the previous one has to go before
        // the count is checked.
        saved.clear();
        auto* p = make(params(c.content));
        // Asked both before and after the filling ends, since the long case could count as changed
        // in either state.
        EXPECT_FALSE(p->canSave());
        advance(0ms);
        EXPECT_FALSE(p->canSave());
        EXPECT_FALSE(p->saveButton()->isEnabled());
        p->editor()->moveCursor(QTextCursor::End);
        QTest::keyClick(p->editor(), Qt::Key_X);
        EXPECT_TRUE(p->saveButton()->isEnabled());
        QTest::keyClick(p->editor(), Qt::Key_Backspace);
        EXPECT_FALSE(p->saveButton()->isEnabled());
        QTest::keyClick(p->editor(), Qt::Key_Y);
        p->saveButton()->click();
        ASSERT_EQ(saved.size(), 1u);
        // The expected text is built with heldForm(), the form in which the editor holds the
        // content, and not from the raw string with its original line ends.
        EXPECT_EQ(saved[0].second, CodeEditor::heldForm(c.content) + u'y');
    }
}

// Entries are found by position: 0 is search, 1 undo, 2 redo, and 3 the import submenu, which is
// absent on a read-only page.
TEST_F(EditorPageTest, MenuEntriesFollowReadOnlyAndHistory) {
    auto* editable = make(params());
    auto entries = editable->menuEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].label, QStringLiteral("Search"));
    EXPECT_TRUE(entries[0].enabled);
    EXPECT_FALSE(entries[1].enabled);  // nothing to undo
    EXPECT_FALSE(entries[2].enabled);
    EXPECT_EQ(entries[3].subEntries, (std::vector<QString>{QStringLiteral("Import from URL"),
                                                           QStringLiteral("Import from file")}));
    editable->editor()->insertPlainText(QStringLiteral("x"));
    EXPECT_TRUE(editable->menuEntries()[1].enabled);

    auto* readOnly = make(params(QStringLiteral("a: 1\n"), false));
    EXPECT_TRUE(readOnly->isReadOnly());
    EXPECT_EQ(readOnly->saveButton(), nullptr);
    EXPECT_EQ(readOnly->menuEntries().size(), 3u);  // no import though allowed
    readOnly->editor()->setFocus();
    QTest::keyClick(readOnly->editor(), Qt::Key_Z);
    EXPECT_EQ(readOnly->text(), QStringLiteral("a: 1\n"));
}

TEST_F(EditorPageTest, FindIsPrefilledOnlyFromAOneLineSelection) {
    auto* p = make(params(QStringLiteral("key: a\nkey: b\n")));
    // A QTextCursor made from the document is separate from the one on screen. Moving it has no
    // visible effect until setTextCursor() hands it over.
    QTextCursor cursor(p->editor()->document());
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    p->editor()->setTextCursor(cursor);
    p->handleSearch();
    EXPECT_EQ(p->findPanel()->input()->text(), QStringLiteral("key"));
    EXPECT_EQ(p->findPanel()->input()->selectedText(), QStringLiteral("key"));
    EXPECT_EQ(p->editor()->find().counter(), QStringLiteral("1/2"));

    // Positions 2 to 9 cover "y: a", the line break and "ke". Such a selection is not taken as a
    // pattern, so the field keeps the earlier "key".
    cursor.setPosition(2);
    cursor.setPosition(9, QTextCursor::KeepAnchor);  // across the line break
    p->editor()->setTextCursor(cursor);
    p->handleSearch();
    EXPECT_EQ(p->findPanel()->input()->text(), QStringLiteral("key"));
}

// Copy needs a selection, Paste an editable page, and Cut both. "Select all" is offered beside a
// partial selection, but neither without one nor when everything is selected.
TEST_F(EditorPageTest, ContextMenuEntrySets) {
    struct Case {
        bool editable;
        bool selectAll;
        bool selectSome;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {true, false, false, {"Paste"}},
        {true, true, false, {"Copy", "Paste", "Cut"}},
        {true, false, true, {"Copy", "Paste", "Cut", "Select all"}},
        {false, false, false, {}},
        {false, false, true, {"Copy", "Select all"}},
    };
    for (const Case& c : cases) {
        auto* p = make(params(QStringLiteral("a: 1\nb: 2\n"), c.editable));
        QTextCursor cursor(p->editor()->document());
        if (c.selectAll) cursor.select(QTextCursor::Document);
        if (c.selectSome) cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 2);
        p->editor()->setTextCursor(cursor);
        // The optional tells a menu that was reported with no entries, as on a read-only page
        // without a selection, from a signal that never came.
        std::optional<QStringList> shown;
        QObject::connect(p, &EditorPage::contextMenuShown, p, [&](const QStringList& labels) { shown = labels; });
        const QPoint at(40, 20);
        // Sent to the viewport, because that is the widget on which Qt delivers a context click in
        // a scroll area.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, p->editor()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(p->editor()->viewport(), &event);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(*shown, c.expected);
    }
}

TEST_F(EditorPageTest, FindPanelHeightFollowsTheLayout) {
    auto* p = make(params(), true);
    p->handleSearch();
    EXPECT_EQ(p->findPanel()->preferredHeight(), 112);
    // The panel is already open when the layout changes, so its height must follow at once and not
    // just when it is next opened.
    p->setMobileView(false);
    EXPECT_EQ(p->findPanel()->preferredHeight(), 60);
}

TEST_F(EditorPageTest, AnImportFromAUrlIsUndoneInOneStep) {
    auto* p = make(params(QStringLiteral("old: 1\n")));
    answer = url(QStringLiteral("/profile.yaml"));
    auto done = p->handleImportFromUrl();
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_EQ(p->text(), QStringLiteral("imported: 1\n"));
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(p->canSave());
    // One undo has to bring back the whole old text. An import made of a separate delete and
    // insert would stop at an empty page in between.
    p->editor()->undo();
    EXPECT_EQ(p->text(), QStringLiteral("old: 1\n"));
}

TEST_F(EditorPageTest, WithoutItsOwnAskerTheImportAsksThroughTheInputDialogAndTheApplicationsClient) {
    // Installs the fallback fetcher, which is used by a page whose services carry none. It
    // captures this fixture, so the test clears it again at the end.
    installEditorFetchText([this](const QString& address, std::shared_ptr<CancelToken> token) {
        return request.getTextResponseForUrl(address, token);
    });
    EditorPageServices s = services();
    s.askText = nullptr;
    s.fetchText = nullptr;
    // The page sits in a Navigator here because the question is shown as a route above it, and the
    // test finds the dialog through the top route.
    auto* editor = new EditorPage(params(QStringLiteral("old: 1\n")), std::move(s));
    Navigator root(editor, nullptr, &clock);
    root.resize(800, 600);
    root.show();
    auto done = editor->handleImportFromUrl();
    advance(500ms);
    // The check for a missing route makes the assertion below fail cleanly instead of crashing
    // when no dialog was pushed.
    auto* dialog = root.topRoute() ? qobject_cast<InputDialog*>(root.topRoute()->page()) : nullptr;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), AppLocalizations::of(editor).import());
    // Not a URL: the dialog stays with its message.
    dialog->field()->setText(QStringLiteral("not a url"));
    dialog->submit();
    advance(500ms);
    EXPECT_EQ(root.topRoute()->page(), dialog);
    dialog->field()->setText(url(QStringLiteral("/profile.yaml")));
    dialog->submit();
    advance(500ms);
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_EQ(editor->text(), QStringLiteral("imported: 1\n"));
    installEditorFetchText({});
}

TEST_F(EditorPageTest, FailedImportsKeepTheTextAndTellTheUser) {
    // Listening and closing again yields a port that nothing serves, so connecting is refused.
    // Together with /missing this covers an HTTP error status and a failed connection.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
    closed.close();
    for (const QString& address : {url(QStringLiteral("/missing")), refused}) {
        auto* p = make(params(QStringLiteral("keep: 1\n")));
        notices.clear();
        answer = address;
        auto done = p->handleImportFromUrl();
        ASSERT_TRUE(test::waitFor(done)) << address.toStdString();
        EXPECT_EQ(p->text(), QStringLiteral("keep: 1\n"));
        ASSERT_EQ(notices.size(), 1u) << address.toStdString();
        EXPECT_FALSE(notices[0].isEmpty());
    }

    auto* p = make(params(QStringLiteral("keep: 1\n")));
    notices.clear();
    // 0xC3 opens a two-byte sequence and must be followed by a byte from 0x80 to 0xBF; 0x28 is a
    // plain "(", so the decoding fails.
    dialogs.choices.push_back(pickable(QByteArray("a: \xC3\x28\n")));  // malformed UTF-8
    auto done = p->handleImportFromFile();
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_EQ(p->text(), QStringLiteral("keep: 1\n"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("UTF-8")));

    // Here the dialog itself fails, before there is a file. The notices were not cleared, hence
    // two below: one for the bad bytes and one for this.
    dialogs.failure = "the portal is gone";
    auto failed = p->handleImportFromFile();
    ASSERT_TRUE(test::waitFor(failed));
    EXPECT_EQ(p->text(), QStringLiteral("keep: 1\n"));
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(EditorPageTest, AFileImportDecodesUtf8AndCancelsChangeNothing) {
    auto* p = make(params(QStringLiteral("old: 1\n")));
    answer.reset();
    auto cancelledUrl = p->handleImportFromUrl();
    ASSERT_TRUE(test::waitFor(cancelledUrl));
    // A choice without a value is a cancelled dialog. It must differ from a failure: no notice, no
    // change and no undo step.
    dialogs.choices.push_back(std::nullopt);
    auto cancelledFile = p->handleImportFromFile();
    ASSERT_TRUE(test::waitFor(cancelledFile));
    EXPECT_EQ(p->text(), QStringLiteral("old: 1\n"));
    EXPECT_FALSE(p->editor()->document()->isUndoAvailable());
    EXPECT_TRUE(notices.empty());

    dialogs.choices.push_back(pickable(QStringLiteral("name: \u9999\u6E2F\n").toUtf8()));
    auto done = p->handleImportFromFile();
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_EQ(p->text(), QStringLiteral("name: \u9999\u6E2F\n"));
    p->editor()->undo();
    EXPECT_EQ(p->text(), QStringLiteral("old: 1\n"));
}

TEST_F(EditorPageTest, ClosingThePageCancelsTheImport) {
    // A server that accepts and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] { held.push_back(silent.nextPendingConnection()); });
    auto* p = make(params(QStringLiteral("keep: 1\n")));
    answer = QStringLiteral("http://127.0.0.1:%1/slow").arg(silent.serverPort());
    auto done = p->handleImportFromUrl();
    // Waits until the connection has arrived, so the page is closed with a request truly under way
    // and not before it was sent.
    ASSERT_TRUE(test::waitUntil([&] { return !held.empty(); }));
    EXPECT_FALSE(done.isFinished());
    // Destroying the page must end the request and still finish the future; otherwise whoever
    // waits on it would hang. A cancelled import is no failure to report, so no notice appears.
    page.reset();
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_TRUE(notices.empty());
}

TEST_F(EditorPageTest, BackAsksTheCallerOneRequestAtATime) {
    auto p0 = params();
    QPromise<bool> promise;
    int asked = 0;
    p0.onPop = [&](QWidget*, const QString& title, const QString& text) {
        ++asked;
        EXPECT_EQ(title, QStringLiteral("profile"));
        EXPECT_EQ(text, QStringLiteral("a: 1\n"));
        return promise.future();
    };
    auto* p = make(p0);
    auto first = p->handlePop();
    // The first request is still waiting for the caller, so the second is answered with false at
    // once and onPop is not called again.
    auto second = p->handlePop();
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(second.result());
    EXPECT_EQ(asked, 1);
    promise.start();
    promise.addResult(true);
    promise.finish();
    ASSERT_TRUE(test::waitFor(first));
    EXPECT_TRUE(first.result());

    // Without an onPop there is nobody to ask, and the page may close straight away.
    auto* free = make(params());
    auto answerNow = free->handlePop();
    ASSERT_TRUE(answerNow.isFinished());
    EXPECT_TRUE(answerNow.result());
}

TEST(EditorPageHelpers, UrlMessagesAndStrictUtf8) {
    AppLocalizations::load(Locale(QStringLiteral("en")));
    // The result is a message when the address is bad and no value when it is good, the same
    // contract that the validator in askText has.
    EXPECT_EQ(importUrlMessage(QString()), QStringLiteral("URL cannot be empty"));
    EXPECT_TRUE(importUrlMessage(QStringLiteral("not a url")).has_value());
    EXPECT_FALSE(importUrlMessage(QStringLiteral("https://example.com/a.yaml")).has_value());
    EXPECT_EQ(decodeUtf8Strict(QByteArray()), QString());
    EXPECT_THROW((void)decodeUtf8Strict(QByteArray("\xFF")), std::runtime_error);
    // 0xE2 announces three bytes but the input ends after two. A lenient decoder would put a
    // replacement character there and alter the file silently.
    EXPECT_THROW((void)decodeUtf8Strict(QByteArray("ab\xE2\x82")), std::runtime_error);  // cut short
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// The services are left empty, so no manual scheduler is supplied and time is not under the test's
// control. It passes when destroying the page with work still queued does no harm.
TEST(EditorPageOwnScheduler, APageWithPendingWorkOnItsOwnSchedulerClosesCleanly) {
    AppLocalizations::load(Locale(QStringLiteral("en")));
    EditorPageParams params;
    // 2000 lines, enough to keep the highlighter busy until the page is closed; the check before
    // the reset confirms that work is still pending.
    params.content = QStringLiteral("a: 1\n").repeated(2000);
    params.languages = {Language::yaml};
    params.onSave = [](QWidget*, const QString&, const QString&) {};
    auto page = std::make_unique<EditorPage>(params, EditorPageServices{});
    page->resize(400, 300);
    page->show();
    page->handleSearch();
    page->editor()->find().setPattern(QStringLiteral("a"));
    page->editor()->insertPlainText(QStringLiteral("b: 2\n"));  // arms the find debounce
    EXPECT_FALSE(page->editor()->highlighter().isDone());
    page.reset();
}

}  // namespace
}  // namespace tessarin
