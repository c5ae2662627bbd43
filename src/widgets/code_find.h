#pragma once

// Find in the code editor: the matches of a literal or a regular expression
// over the whole plain text, and the find state the panel shows.

#include "common/scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>
#include <vector>

class QTextDocument;

namespace tessarin {

struct FindMatch {
    int start = 0;
    int length = 0;
    bool operator==(const FindMatch&) const = default;
};

struct FindOptions {
    bool caseSensitive = false;
    bool regex = false;
    bool operator==(const FindOptions&) const = default;
};

// The matches of `pattern` in `text`, in order; none while the pattern is
// empty or, as a regular expression, does not compile. Empty regular
// expression matches are skipped. `folded`, when given, is
// `foldedForFind(text)`: a literal ignoring case is then searched in it with
// an exact compare, which is several times faster than folding as it goes.
[[nodiscard]] std::optional<std::vector<FindMatch>> findMatches(QStringView text, const QString& pattern,
                                                                FindOptions options, QStringView folded = {});
// The text case-folded code point by code point, so every match keeps its
// position and length.
[[nodiscard]] QString foldedForFind(QStringView text);
// The same into `out`, reusing its room: a fresh string of megabytes can
// cost more than the folding itself once the heap is full of small blocks.
void foldForFind(QStringView text, QString& out);
// The document's text with its blocks joined by "\n" and every other
// character as held (a plain-text export turns no-break spaces into spaces).
// Shared, not copied, when the document has a `TextMirror`.
[[nodiscard]] QString documentText(const QTextDocument& document);

// A copy of a document's text kept up to date edit by edit: reading a long
// document's text whole walks every piece of it, a copy shares.
class TextMirror final : public QObject {
    Q_OBJECT
public:
    static void attach(QTextDocument& document);
    // Makes room for a text of `size` at once, so a long text put in piece
    // by piece never moves the copy.
    static void reserve(const QTextDocument& document, qsizetype size);
    [[nodiscard]] static const TextMirror* of(const QTextDocument& document);
    [[nodiscard]] const QString& text() const { return text_; }

private:
    explicit TextMirror(QTextDocument& document);
    void changed(int position, int removed, int added);
    // Replaces `removed` characters at `at` in place while there is room.
    void splice(qsizetype at, qsizetype removed, QStringView inserted);

    QTextDocument& document_;
    QString text_;
};

struct FindResult {
    int index = 0;  // of the current match
    std::vector<FindMatch> matches;
};

struct FindState {
    QString pattern;
    FindOptions options;
    // The pattern is a regular expression that does not compile.
    bool invalid = false;
    // None while the pattern is empty or nothing matches.
    std::optional<FindResult> result;
};

struct FindStyle {
    // An edit while find is open searches again after this quiet time, so
    // typing is never held up by a search per key.
    static constexpr std::chrono::milliseconds researchDelay{150};
};

class FindController final : public QObject {
    Q_OBJECT
public:
    // The scheduler must outlive this.
    FindController(QTextDocument* document, Scheduler& scheduler, QObject* parent = nullptr);
    ~FindController() override;
    // Searches the other document from now on (again, when find is open).
    void setDocument(QTextDocument* document);

    [[nodiscard]] const std::optional<FindState>& state() const { return state_; }
    [[nodiscard]] bool isOpen() const { return state_.has_value(); }
    [[nodiscard]] std::optional<FindMatch> current() const;
    // "3/10", or none when there is no result.
    [[nodiscard]] std::optional<QString> counter() const;

    // Opens find mode (or keeps it open) with the pattern, and searches.
    void open(const QString& pattern);
    void setPattern(const QString& pattern);
    void toggleCaseSensitive();
    void toggleRegex();
    void next();
    void previous();
    void close();

signals:
    void stateChanged();
    // The current match moved; the editor selects it.
    void currentChanged(tessarin::FindMatch match);

private:
    void search(bool keepIndex);
    void documentChanged();

    QPointer<QTextDocument> document_;
    QMetaObject::Connection connection_;
    Scheduler& scheduler_;
    std::optional<Scheduler::TimerId> pending_;
    std::optional<FindState> state_;
    int revision_ = 0;
    // The folded text, kept until an edit, so changing the pattern or the
    // options folds nothing again.
    QString folded_;
    bool foldedValid_ = false;
};

}  // namespace tessarin
