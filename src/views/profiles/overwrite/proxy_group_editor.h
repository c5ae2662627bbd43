#pragma once

// The editor of one custom proxy group, the first page of its nested sheet:
// a row per setting, changing the sheet's proxyGroupProvider as the user
// types or toggles, the member and icon pages inside the sheet, save and
// delete.

#include "models/profile_config.h"

#include <QFuture>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QLineEdit;

namespace tessarin {

class CommonSwitch;
class DecorationListItem;
class NestedSheet;
class StateContainer;

// Opens the group's sheet (a new group: ProxyGroupProvider::newGroup()).
QFuture<std::optional<QVariant>> showProxyGroupSheet(QWidget* context, StateContainer& container,
                                                    std::int64_t profileId, ProxyGroup group);

// Stores the sheet's group for the profile: the name trimmed, a new group
// given an id. False, after its message, for an empty name or one another
// group of the profile has.
QFuture<bool> handleSaveProxyGroup(NestedSheet& sheet, QWidget* context);

class EditProxyGroupView final : public QWidget {
    Q_OBJECT
public:
    enum class Row {
        name, type, icon, hidden, disableUDP, proxies, providers, filter, excludeFilter, excludeType,
        expectedStatus, url, maxFailedTimes, lazy, interval, remove
    };

    explicit EditProxyGroupView(NestedSheet& sheet, QWidget* parent = nullptr);

    [[nodiscard]] QString title() const { return title_; }
    // The row, or none when this group has no such row (delete on a new one).
    [[nodiscard]] DecorationListItem* row(Row row) const;
    [[nodiscard]] QLineEdit* field(Row row) const;
    [[nodiscard]] CommonSwitch* switchOf(Row row) const;
    // What the row shows at its end: the type, the icon, the member count
    // ("" while a mark or the info button stands there).
    [[nodiscard]] QString shownText(Row row) const;
    [[nodiscard]] QWidget* marker(Row row) const;

    void handleSave();
    void handleDelete();
    void showTypeOptions();
    void showIconEdit();

    [[nodiscard]] QSize sizeHint() const override;

private:
    friend struct EditProxyGroupFlows;
    void refresh(const ProxyGroup& group);
    void refreshMarker(Row row, const ProxyGroup& group);
    void update(const std::function<void(ProxyGroup&)>& change);
    [[nodiscard]] ProxyGroup group() const;
    [[nodiscard]] std::int64_t profileId() const;

    NestedSheet& sheet_;
    QString title_;
    std::int64_t storedId_;
    std::map<Row, DecorationListItem*> rows_;
    std::map<Row, QLineEdit*> fields_;
    std::map<Row, CommonSwitch*> switches_;
    std::map<Row, QWidget*> ends_;
};

}  // namespace tessarin
