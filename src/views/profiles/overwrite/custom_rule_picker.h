#pragma once

// The pickers the custom rule editor pushes: one page of entries to choose
// from, and the four built from a rule and its profile (kind, target, rule
// set, sub-rule).

#include "models/profile_config.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class DecorationListItem;

// One picker page: entries in titled sections, the current one checked; a
// press closes the page with the entry's value.
class CustomRulePickerView final : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString title;
        QString subtitle;
        QVariant value;
    };
    struct Section {
        QString title;  // none: no header
        std::vector<Entry> entries;
    };
    CustomRulePickerView(QString title, std::vector<Section> sections, QVariant current, QString emptyText,
                         QWidget* parent = nullptr);

    [[nodiscard]] int entryCount() const { return int(rows_.size()); }
    [[nodiscard]] DecorationListItem* entry(int index) const { return rows_[std::size_t(index)]; }
    [[nodiscard]] QString entryTitle(int index) const;
    // The checked entry, -1 for none.
    [[nodiscard]] int currentIndex() const { return current_; }
    [[nodiscard]] QStringList headers() const { return headers_; }
    // The empty state's text, empty while there are entries.
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] QSize sizeHint() const override;

private:
    std::vector<DecorationListItem*> rows_;
    std::vector<QString> titles_;
    QStringList headers_;
    QString empty_;
    int current_ = -1;
};

// The pickers as the editor builds them from the rule and the profile.
[[nodiscard]] CustomRulePickerView* makeRuleKindPicker(RuleAction current);
[[nodiscard]] CustomRulePickerView* makeRuleTargetPicker(const std::optional<std::string>& current,
                                                         const std::vector<ProxyGroup>& groups,
                                                         const std::vector<Proxy>& proxies);
[[nodiscard]] CustomRulePickerView* makeRuleSetPicker(const std::optional<std::string>& current,
                                                      const std::vector<std::string>& names);
[[nodiscard]] CustomRulePickerView* makeSubRulePicker(const std::optional<std::string>& current,
                                                      const std::vector<std::string>& names);

}  // namespace tessarin
