#pragma once

// The override editor of one profile: the three mode cards with the chosen
// mode's description, and the chosen mode's editor below. Everything is
// stored as it is edited; closing the page applies the current profile
// again.
//
//   push(new OverwriteView(container, profileId));

#include "enum/enums.h"
#include "features/overwrite/rule_list_editor.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>

namespace tessarin {

class CommonCard;
class CommonScaffold;
class StateContainer;
class TileText;

class OverwriteView final : public QWidget {
    Q_OBJECT
public:
    // `ruleOptions` reach the standard mode's rule list (clocks in tests).
    OverwriteView(StateContainer& container, std::int64_t profileId, RuleListOptions ruleOptions = {},
                  QWidget* parent = nullptr);
    // Applies the current profile again, however the page was left.
    ~OverwriteView() override;

    [[nodiscard]] std::int64_t profileId() const { return profileId_; }
    // The mode whose editor is shown.
    [[nodiscard]] OverwriteType shownType() const { return shown_; }
    [[nodiscard]] CommonCard* modeCard(OverwriteType type) const;
    [[nodiscard]] QString description() const;
    // The editor of the shown mode.
    [[nodiscard]] QWidget* content() const { return content_; }
    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }

    // Stores the mode and nothing else of the profile.
    void handleChangeType(OverwriteType type);

private:
    void show(OverwriteType type);

    QPointer<StateContainer> container_;
    std::int64_t profileId_;
    RuleListOptions ruleOptions_;
    OverwriteType shown_ = OverwriteType::standard;
    bool built_ = false;
    std::map<OverwriteType, CommonCard*> cards_;
    CommonScaffold* scaffold_ = nullptr;
    TileText* description_ = nullptr;
    QWidget* contentHost_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace tessarin
