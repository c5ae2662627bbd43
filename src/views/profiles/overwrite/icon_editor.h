#pragma once

// The icon page of a proxy group's sheet: an icon URL with a live preview
// and the history of icon URLs to pick from. It answers the field's text
// when left by its back button, a picked URL when a history row is tapped,
// and nothing when left any other way.

#include "database/icon_records_dao.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace tessarin {

class AdaptiveSheetScaffold;
class AnimationController;
class FileStream;
class IconPreview;
class NestedSheet;

class IconEditView final : public QWidget {
    Q_OBJECT
public:
    IconEditView(NestedSheet& sheet, std::optional<std::string> icon, QWidget* parent = nullptr);
    ~IconEditView() override;

    [[nodiscard]] QLineEdit* field() const { return field_; }
    [[nodiscard]] const std::vector<IconRecord>& records() const { return records_; }
    // The history's rows, in order; none while the history is empty.
    [[nodiscard]] std::vector<QWidget*> recordRows() const;
    [[nodiscard]] QWidget* emptyStatus() const { return empty_; }
    [[nodiscard]] IconPreview* preview() const { return preview_; }
    [[nodiscard]] AdaptiveSheetScaffold* scaffold() const { return scaffold_; }

    // The header's back: leaves with the field's text.
    void handleBack();
    void pick(const std::string& url);

    [[nodiscard]] QSize sizeHint() const override;

private:
    void handleInputChange();
    void handleInputRealChange();
    void updateIconRecords();
    void loadPreview();
    void showRecords(std::vector<IconRecord> records);
    void leave(const QString& text);

    NestedSheet& sheet_;
    QLineEdit* field_;
    IconPreview* preview_;
    AdaptiveSheetScaffold* scaffold_;
    QVBoxLayout* historyHost_;
    QWidget* history_ = nullptr;
    QWidget* empty_ = nullptr;
    std::vector<IconRecord> records_;
    std::vector<QWidget*> rows_;
    QPointer<FileStream> stream_;
    std::uint64_t query_ = 0;
};

// The preview beside the field: a square card with the picture that widens
// in, then fades and grows in with a slight overshoot; hidden, it takes no
// width. A picture that cannot be had shows the error icon.
class IconPreview final : public QWidget {
    Q_OBJECT
public:
    IconPreview(int side, AnimationController* controller, QWidget* parent = nullptr);

    // A file to show (with its format), or none to hide.
    void setValue(std::optional<QString> file, bool isSvg = false);
    void setFailed();
    [[nodiscard]] const std::optional<QString>& file() const { return file_; }
    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] bool isSvg() const { return isSvg_; }
    [[nodiscard]] double layoutValue() const;
    [[nodiscard]] double opacityValue() const;
    [[nodiscard]] double scaleValue() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(std::optional<QString> file, bool isSvg, bool failed);

    int side_;
    AnimationController* controller_;
    std::optional<QString> file_;
    bool isSvg_ = false;
    bool failed_ = false;
    QPixmap picture_;
};

}  // namespace tessarin
