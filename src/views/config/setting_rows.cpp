/*
 * Supplies the parts of the settings rows that need no template: the painted icon, the options
 * shared by the row builders, the row that just opens a page and the clean-up of entries.
 * rowOptions() sets up the icon and the subtitle, the row functions add a delegate, and
 * buildRows() runs each description's build against one container, in table order.
 */
#include "views/config/setting_rows.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QPainter>

namespace tessarin {

RowIcon::RowIcon(QString name, QWidget* parent) : QWidget(parent), name_(std::move(name)) {
    setFixedSize(size, size);
    // paintEvent() takes the colour from the current theme, so a repaint is enough after a change.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

void RowIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    MaterialIcons::paint(painter, QRectF(rect()), name_, currentTheme().colors.onSurfaceVariant);
}

namespace detail {

// *subtitle is written only when showsValue is true; otherwise the caller's null stays, and the
// row builders test it before setting a text.
ListItemOptions rowOptions(const RowLook& look, TileText** subtitle, bool showsValue) {
    ListItemOptions options;
    if (!look.icon.isEmpty()) options.leading = new RowIcon(look.icon);
    if (showsValue) {
        *subtitle = tileSubtitle(QString());
        options.subtitle = *subtitle;
    } else if (look.subtitle) {
        options.subtitle = tileSubtitle(*look.subtitle);
    }
    return options;
}

}  // namespace detail

ListItem* openRow(const RowLook& look, std::function<QWidget*()> page) {
    TileText* subtitle = nullptr;
    ListItemOptions options = detail::rowOptions(look, &subtitle, false);
    OpenDelegate open;
    open.page = std::move(page);
    options.delegate = std::move(open);
    return new ListItem(look.title, std::move(options));
}

std::vector<QWidget*> buildRows(const std::vector<SettingRow>& rows, StateContainer& container) {
    std::vector<QWidget*> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        ListItem* item = row.build(container);
        item->setObjectName(row.name);
        out.push_back(item);
    }
    return out;
}

std::vector<std::string> trimmedEntries(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        const QString text = QString::fromStdString(item).trimmed();
        if (!text.isEmpty()) out.push_back(text.toStdString());
    }
    return out;
}

OrderedMap<std::string> trimmedEntries(const OrderedMap<std::string>& map) {
    OrderedMap<std::string> out;
    for (const auto& [key, value] : map) {
        const QString k = QString::fromStdString(key).trimmed();
        const QString v = QString::fromStdString(value).trimmed();
        // One blank half drops the pair: " a " with "1 " becomes "a" with "1", but "a" with " " is
        // left out.
        if (k.isEmpty() || v.isEmpty()) continue;
        out.set(k.toStdString(), v.toStdString());
    }
    return out;
}

}  // namespace tessarin
