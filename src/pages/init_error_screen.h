#pragma once

#include "common/scheduler.h"

#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace tessarin {

class Clipboard;
class CommonFloatingActionButton;

// The one page of the minimal application started when start-up fails: the
// error and its stack trace, selectable, and a button that copies both. Its
// texts are fixed English. Both are shown and copied only after the
// diagnostic log's masks, so no secret in them leaves the process.
class InitErrorScreen final : public QWidget {
    Q_OBJECT
public:
    InitErrorScreen(const QString& error, const QString& stackTrace, QWidget* parent = nullptr,
                    Clipboard* clipboard = nullptr, Scheduler* scheduler = nullptr);

    // The text the copy button puts on the clipboard.
    [[nodiscard]] QString detailsText() const;
    [[nodiscard]] const QString& shownError() const { return error_; }
    [[nodiscard]] const QString& shownStackTrace() const { return stackTrace_; }
    [[nodiscard]] CommonFloatingActionButton* copyButton() const { return copy_; }
    [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
    // The snack bar after a copy, and the copies still waiting for theirs.
    [[nodiscard]] bool isSnackBarShown() const;
    [[nodiscard]] int queuedSnackBars() const { return queued_; }

    // Copies the details and queues a 2-second snack bar.
    void copyDetails();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showNextSnackBar();
    void placeOverlays();

    QString error_;
    QString stackTrace_;
    Clipboard* clipboard_;
    Scheduler* scheduler_;
    QScrollArea* scroll_;
    CommonFloatingActionButton* copy_;
    QWidget* snack_;
    int queued_ = 0;
};

// The error text after the diagnostic log's masks.
[[nodiscard]] QString maskedForDisplay(const QString& text);

}  // namespace tessarin
