#pragma once

// The update check's dialogs: the update itself (forced or not) and the
// check's result, shown on the root navigator of a context widget.

#include "accel/config/app_config.h"
#include "accel/module/accel_controller.h"

#include <QFuture>
#include <QWidget>

#include <functional>
#include <optional>

class QTextEdit;

namespace tessarin {

class CommonButton;
class TextButton;

struct UpdateDialogStyle {
    static constexpr int padding = 24;
    static constexpr int titleGap = 16;
    static constexpr int lineGap = 8;
    static constexpr int notesGap = 12;
    static constexpr int actionsGap = 24;
    static constexpr int actionSpacing = 8;
    // The release notes scroll beyond this height.
    static constexpr int notesMaxHeight = 160;
};

// "v<version>" in bold, the forced notice in the error colour, the notes in
// a scrolling box; cancel (not when forced, closes with false) and the
// filled download button (closes with true).
class UpdateDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kForcedTitle = "需要更新";
    static constexpr const char* kForcedNotice = "当前版本过低，请更新后继续使用";

    explicit UpdateDialog(const UpdateCheckResult& result, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QString title() const { return title_; }
    [[nodiscard]] QString versionText() const { return version_; }
    [[nodiscard]] bool forced() const { return forced_; }
    [[nodiscard]] TextButton* cancelButton() const { return cancel_; }
    [[nodiscard]] CommonButton* downloadButton() const { return download_; }
    [[nodiscard]] QTextEdit* notesView() const { return notes_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Lines {
        int title = 0;
        int version = 0;
        int notice = 0;  // 0 when not forced
        int notes = 0;   // 0 without notes
    };
    [[nodiscard]] Lines lines() const;
    [[nodiscard]] int contentWidth() const;
    void restyle();
    void close(bool result);

    QString title_;
    QString version_;
    bool forced_;
    QTextEdit* notes_ = nullptr;
    TextButton* cancel_ = nullptr;
    CommonButton* download_;
};

// True for the download button, false for cancel, none when dismissed or
// when `context` has no navigator. A forced update ignores taps outside it.
QFuture<std::optional<bool>> showUpdateDialog(QWidget* context, const UpdateCheckResult& result);
// "已是最新版本", or the localized check error; finishes when it closes.
QFuture<void> showUpdateResultDialog(QWidget* context, bool error);

// The dialogs on whatever widget `context` gives at the moment they are
// shown (the navigator's current context); none gives no dialog.
class NavigatorUpdateDialogs final : public UpdateDialogs {
public:
    explicit NavigatorUpdateDialogs(std::function<QWidget*()> context) : context_(std::move(context)) {}
    QFuture<std::optional<bool>> showUpdate(const UpdateCheckResult& result) override;
    QFuture<void> showResult(bool error) override;

private:
    std::function<QWidget*()> context_;
};

}  // namespace tessarin
