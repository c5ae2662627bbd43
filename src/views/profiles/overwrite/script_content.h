#pragma once

// The editor of the script override mode: the stored scripts as one choice
// that can be taken back, and the way to the scripts page. It takes the
// profile from the ProfileIdProvider above it.

#include "models/app_records.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessarin {

class CommonCard;
class CommonRadio;
class MoreActionButton;
class StateContainer;

class ScriptContent final : public QWidget {
    Q_OBJECT
public:
    explicit ScriptContent(StateContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] int rowCount() const { return int(rows_.size()); }
    [[nodiscard]] CommonCard* card(int index) const;
    [[nodiscard]] CommonRadio* radio(int index) const;
    [[nodiscard]] MoreActionButton* configureEntry() const { return entry_; }

    // Chooses the script, or clears the choice when it is the chosen one.
    void handleChange(std::int64_t scriptId);
    void openScripts();

protected:
    bool event(QEvent* event) override;

private:
    struct Row {
        CommonCard* card;
        CommonRadio* radio;
    };
    void followProfile();
    void rebuild();

    StateContainer& container_;
    std::optional<std::int64_t> profileId_;
    std::optional<std::int64_t> chosen_;
    std::vector<Script> scripts_;
    QWidget* rowsHost_;
    std::vector<Row> rows_;
    MoreActionButton* entry_;
};

}  // namespace tessarin
