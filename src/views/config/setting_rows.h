#pragma once

// The settings rows. A settings page is a table of row descriptions; each
// description names the field it edits (its place in the settings document)
// and builds a list row that watches only that field, so a change repaints
// one row, and writes a change back through the holder's update (stored
// only when it differs).

#include "models/ordered_map.h"
#include "pages/input_page.h"
#include "pages/list_item.h"
#include "providers/container/state_container.h"
#include "widgets/list_tile.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

enum class SettingRowKind { switcher, input, options, list, map, open };

// The leading icon of a settings row: a Material glyph in on-surface-variant.
class RowIcon final : public QWidget {
    Q_OBJECT
public:
    static constexpr int size = 24;
    explicit RowIcon(QString name, QWidget* parent = nullptr);
    [[nodiscard]] const QString& name() const { return name_; }
    [[nodiscard]] QSize sizeHint() const override { return {size, size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
};

// What a row shows besides its value.
struct RowLook {
    QString title;
    // A fixed subtitle; rows that show their value ignore it.
    std::optional<QString> subtitle;
    QString icon;  // empty: none
};

// One row of a settings table.
struct SettingRow {
    QString name;  // the row's name, as "ListenItem"
    // Where the field lives in the settings document: {"patchClashConfig", "dns", "listen"}.
    QStringList path;
    SettingRowKind kind = SettingRowKind::switcher;
    std::function<ListItem*(StateContainer&)> build;
};

// The field of a holder's record that a row edits.
template <typename E, typename V>
struct SettingField {
    using Record = typename E::Value;
    E entry;
    std::function<V(const Record&)> get;
    std::function<void(Record&, const V&)> set;
};

// Stores the value through the holder's update.
template <typename E, typename V>
void storeField(StateContainer& container, const SettingField<E, V>& field, const V& value) {
    using R = typename E::Value;
    container.holder(field.entry).update([&](const R& current) {
        R next = current;
        field.set(next, value);
        return next;
    });
}

namespace detail {
[[nodiscard]] ListItemOptions rowOptions(const RowLook& look, TileText** subtitle, bool showsValue);
}  // namespace detail

// A trailing switch; a tap on the row or the switch stores the negation.
template <typename E>
SettingRow switchRow(QString name, QStringList path, RowLook look, SettingField<E, bool> field) {
    SettingRow row{std::move(name), std::move(path), SettingRowKind::switcher, {}};
    row.build = [look, field](StateContainer& container) {
        TileText* subtitle = nullptr;
        ListItemOptions options = detail::rowOptions(look, &subtitle, false);
        options.delegate = SwitchDelegate{};
        auto* item = new ListItem(look.title, std::move(options));
        QPointer<StateContainer> c(&container);
        container.watch(item, select(field.entry, field.get), [item, c, field](const bool& value) {
            item->setDelegate(SwitchDelegate{value, [c, field](bool next) {
                                                 if (c) storeField(*c, field, next);
                                             }});
        });
        return item;
    };
    return row;
}

struct InputRowSpec {
    // The subtitle shown for the current text; none: the look's subtitle.
    std::function<QString(const QString&)> subtitle;
    std::optional<QString> suffix;
    std::optional<QString> resetValue;
    TextValidator validator;
};

// Opens the input dialog on the field's text; the submitted text goes to
// the field's setter (which may parse or trim it).
template <typename E>
SettingRow inputRow(QString name, QStringList path, RowLook look, SettingField<E, QString> field, InputRowSpec spec) {
    SettingRow row{std::move(name), std::move(path), SettingRowKind::input, {}};
    row.build = [look, field, spec](StateContainer& container) {
        TileText* subtitle = nullptr;
        ListItemOptions options = detail::rowOptions(look, &subtitle, bool(spec.subtitle));
        options.delegate = InputDelegate{};
        auto* item = new ListItem(look.title, std::move(options));
        QPointer<StateContainer> c(&container);
        container.watch(item, select(field.entry, field.get), [item, c, field, spec, look, subtitle](const QString& v) {
            if (subtitle && spec.subtitle) subtitle->setText(spec.subtitle(v));
            item->setDelegate(InputDelegate{look.title, v, spec.suffix, spec.resetValue, spec.validator,
                                            [c, field](const QString& text) {
                                                if (c) storeField(*c, field, text);
                                            }});
        });
        return item;
    };
    return row;
}

// Opens the options dialog; the chosen option is stored, a dismissal
// changes nothing.
template <typename E, typename T>
SettingRow optionsRow(QString name, QStringList path, RowLook look, SettingField<E, T> field,
                      std::function<std::vector<T>()> choices, std::function<QString(const T&)> text,
                      bool valueAsSubtitle = true) {
    SettingRow row{std::move(name), std::move(path), SettingRowKind::options, {}};
    row.build = [look, field, choices, text, valueAsSubtitle](StateContainer& container) {
        TileText* subtitle = nullptr;
        ListItemOptions options = detail::rowOptions(look, &subtitle, valueAsSubtitle);
        options.delegate = OptionsDelegate{};
        auto* item = new ListItem(look.title, std::move(options));
        QPointer<StateContainer> c(&container);
        container.watch(item, select(field.entry, field.get),
                        [item, c, field, choices, text, look, subtitle, valueAsSubtitle](const T& v) {
                            if (subtitle && valueAsSubtitle) subtitle->setText(text(v));
                            item->setDelegate(OptionsDelegate::of<T>(look.title, choices(), v, text,
                                                                     [c, field](const T& chosen) {
                                                                         if (c) storeField(*c, field, chosen);
                                                                     }));
                        });
        return item;
    };
    return row;
}

// Opens a full page built on the current value; what the page returns
// when it is left replaces the field (nothing when it returns nothing).
template <typename E, typename V>
SettingRow pageRow(QString name, QStringList path, SettingRowKind kind, RowLook look, SettingField<E, V> field,
                   std::function<QWidget*(StateContainer&, const V&)> page) {
    SettingRow row{std::move(name), std::move(path), kind, {}};
    row.build = [look, field, page](StateContainer& container) {
        TileText* subtitle = nullptr;
        ListItemOptions options = detail::rowOptions(look, &subtitle, false);
        QPointer<StateContainer> c(&container);
        OpenDelegate open;
        open.page = [c, field, page]() -> QWidget* {
            if (!c) return new QWidget();
            return page(*c, field.get(c->read(field.entry)));
        };
        open.onClosed = [c, field](std::optional<QVariant> result) {
            if (!c || !result || !result->template canConvert<V>()) return;
            const V value = result->template value<V>();
            if constexpr (std::is_same_v<V, OrderedMap<std::string>>) {
                // Records compare maps regardless of order, so a map only
                // reordered would not be stored; its order reaches the core.
                auto& holder = c->holder(field.entry);
                typename E::Value next = holder.state();
                field.set(next, value);
                const V before = field.get(holder.state());
                const V after = field.get(next);
                const bool reordered = before == after &&
                                       !std::equal(before.begin(), before.end(), after.begin(), after.end());
                if (reordered) {
                    holder.setState(std::move(next));
                    return;
                }
            }
            storeField(*c, field, value);
        };
        options.delegate = std::move(open);
        return new ListItem(look.title, std::move(options));
    };
    return row;
}

// The list input page titled `pageTitle`; the returned list replaces the field.
template <typename E>
SettingRow listRow(QString name, QStringList path, RowLook look, QString pageTitle,
                   SettingField<E, std::vector<std::string>> field, bool trim = false) {
    return pageRow<E, std::vector<std::string>>(
        std::move(name), std::move(path), SettingRowKind::list, std::move(look), std::move(field),
        [pageTitle, trim](StateContainer& c, const std::vector<std::string>& items) -> QWidget* {
            return new ListInputPage(c, ListInputPageOptions{pageTitle, items, {}, trim});
        });
}

// The map input page titled `pageTitle`; the returned map, in its order,
// replaces the field (a map only reordered is a change).
template <typename E>
SettingRow mapRow(QString name, QStringList path, RowLook look, QString pageTitle,
                  SettingField<E, OrderedMap<std::string>> field, bool trim = false) {
    return pageRow<E, OrderedMap<std::string>>(
        std::move(name), std::move(path), SettingRowKind::map, std::move(look), std::move(field),
        [pageTitle, trim](StateContainer& c, const OrderedMap<std::string>& map) -> QWidget* {
            return new MapInputPage(c, MapInputPageOptions{pageTitle, map, {}, {}, trim});
        });
}

// A row that opens a page and stores nothing.
[[nodiscard]] ListItem* openRow(const RowLook& look, std::function<QWidget*()> page);

// The rows of a table, built for one container.
[[nodiscard]] std::vector<QWidget*> buildRows(const std::vector<SettingRow>& rows, StateContainer& container);

// Entries with blanks around them trimmed; blank entries dropped.
[[nodiscard]] std::vector<std::string> trimmedEntries(const std::vector<std::string>& items);
[[nodiscard]] OrderedMap<std::string> trimmedEntries(const OrderedMap<std::string>& map);

}  // namespace tessarin
