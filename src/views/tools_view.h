#pragma once

// The tools page: the language choice and the rows that open the settings
// pages and tools. It follows the language and developer-mode settings.

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class CommonScaffold;
class ListItem;
class StateContainer;

// The language options in order: none ("Default"), then "en", "ja", "ru", "zh_CN".
[[nodiscard]] std::vector<std::optional<std::string>> localeOptions();
// "Default" for none, else the catalogue's name of the locale text.
[[nodiscard]] QString localeLabel(const std::optional<std::string>& locale);

// The diagnostic log's tools, with fixed Chinese texts: the encrypted export
// ("诊断日志已导出" once saved; a failure is a notice) and the clearing
// ("诊断日志已清理"; a failure is a notice with its message).
void exportDiagnosticLog(QWidget* context);
QFuture<void> clearDiagnosticLog(QWidget* context);

// The sheet of those two rows; a row closes the sheet, then acts for `context`.
class DiagnosticLogSheet final : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticLogSheet(QWidget* context, QWidget* parent = nullptr);
    [[nodiscard]] ListItem* exportRow() const { return export_; }
    [[nodiscard]] ListItem* clearRow() const { return clear_; }

private:
    QPointer<QWidget> context_;
    ListItem* export_ = nullptr;
    ListItem* clear_ = nullptr;
};

class ToolsView final : public QWidget {
    Q_OBJECT
public:
    explicit ToolsView(StateContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    // The row of that name ("_LocaleItem", "_ThemeItem", ...), none when not shown.
    [[nodiscard]] ListItem* row(const QString& name) const;
    // Section titles shown now, in order.
    [[nodiscard]] QStringList sectionTitles() const;
    // What the diagnostic row does.
    void showDiagnosticSheet();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    StateContainer& container_;
    CommonScaffold* scaffold_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace tessarin
