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
// expression matches are skipped.
[[nodiscard]] std::optional<std::vector<FindMatch>> findMatches(QStringView text, const QString& pattern,
                                                                FindOptions options);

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
    Scheduler& scheduler_;
    std::optional<Scheduler::TimerId> pending_;
    std::optional<FindState> state_;
    int revision_ = 0;
};

}  // namespace tessarin
