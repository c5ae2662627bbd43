#pragma once

#include "widgets/dialog_field.h"
#include "widgets/list_tile.h"
#include "widgets/scopes.h"

#include <QMarginsF>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace tessarin {

class CommonRadio;
class CommonSwitch;
class OpenContainer;

// What a row does when tapped. The change callbacks of the input and
// options delegates run only with a value: a cancelled or dismissed dialog
// changes nothing and calls nothing.
struct Delegate {};

struct InputDelegate {
    QString title;
    QString value;
    std::optional<QString> suffixText;
    std::optional<QString> resetValue;
    TextValidator validator;
    std::function<void(const QString&)> onChanged;
};

struct OptionsDelegate {
    QString title;
    std::vector<QVariant> options;
    QVariant value;
    std::function<QString(const QVariant&)> textBuilder;
    std::function<void(const QVariant&)> onChanged;

    template <typename T>
    static OptionsDelegate of(QString title, const std::vector<T>& options, const T& value,
                              std::function<QString(const T&)> textBuilder, std::function<void(const T&)> onChanged) {
        OptionsDelegate d;
        d.title = std::move(title);
        for (const auto& o : options) d.options.push_back(QVariant::fromValue(o));
        d.value = QVariant::fromValue(value);
        d.textBuilder = [textBuilder](const QVariant& v) { return textBuilder(v.value<T>()); };
        d.onChanged = [onChanged](const QVariant& v) {
            if (onChanged) onChanged(v.value<T>());
        };
        return d;
    }
};

struct OpenDelegate {
    // Builds the page each time it opens.
    std::function<QWidget*()> page;
    std::optional<int> maxWidth;
    bool blur = true;
    std::function<void(std::optional<QVariant>)> onClosed;
};

struct SwitchDelegate {
    bool value = false;
    std::function<void(bool)> onChanged;
};

struct RadioDelegate {
    QVariant value;
    std::function<void()> onTap;
};

using ListDelegate = std::variant<Delegate, InputDelegate, OptionsDelegate, OpenDelegate, SwitchDelegate, RadioDelegate>;

// The group of radio rows below the widget it is placed on: the selected
// value and where a radio reports (a value, or none for the selected radio
// pressed again).
struct RadioGroupValue {
    std::optional<QVariant> groupValue;
    std::function<void(std::optional<QVariant>)> onChanged;
};
struct RadioGroupTraits {
    using Value = RadioGroupValue;
    static bool shouldNotify(const Value& old, const Value& now) { return old.groupValue != now.groupValue; }
};
using RadioGroup = Scope<RadioGroupTraits>;

struct ListItemOptions {
    QWidget* subtitle = nullptr;
    QWidget* leading = nullptr;
    QWidget* trailing = nullptr;
    // None: 16 at the sides; switch rows 16 left and 8 right.
    std::optional<QMarginsF> padding;
    ListTileTitleAlignment titleAlignment = ListTileTitleAlignment::center;
    std::optional<double> horizontalTitleGap;
    double minVerticalPadding = ListTileStyle::minVerticalPadding;
    std::optional<double> minHeight;
    // Used only with the plain delegate.
    std::function<void()> onTap;
    ListDelegate delegate = Delegate{};
};

// A settings row whose tap comes from its delegate.
class ListItem final : public QWidget {
    Q_OBJECT
public:
    ListItem(QWidget* title, ListItemOptions options = {}, QWidget* parent = nullptr);
    ListItem(const QString& title, ListItemOptions options = {}, QWidget* parent = nullptr);

    [[nodiscard]] ListTile* tile() const { return tile_; }
    [[nodiscard]] const ListDelegate& delegate() const { return options_.delegate; }
    // A new delegate of the same kind (a new value shown, a switch moving).
    void setDelegate(ListDelegate delegate);
    [[nodiscard]] CommonSwitch* switchControl() const { return switch_; }
    [[nodiscard]] CommonRadio* radio() const { return radio_; }
    [[nodiscard]] OpenContainer* container() const { return container_; }
    // What a tap on the row outside its controls does.
    void tap();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncRadio();
    void onRadioPressed(bool selected);

    ListItemOptions options_;
    ListTile* tile_;
    CommonSwitch* switch_ = nullptr;
    CommonRadio* radio_ = nullptr;
    OpenContainer* container_ = nullptr;
    bool dependsOnGroup_ = false;
    bool radioSynced_ = false;
};

}  // namespace tessarin
