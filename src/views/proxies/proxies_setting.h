#pragma once

// The body of the proxies page's "Settings" sheet: five rows of selectable
// cards, each replacing one field of the proxies look.

#include <QWidget>

#include <vector>

namespace tessarin {

class CommonCard;
class StateContainer;

class ProxiesSetting final : public QWidget {
    Q_OBJECT
public:
    enum class Section { style, sort, layout, size, iconStyle };

    explicit ProxiesSetting(StateContainer& container, QWidget* parent = nullptr);

    // The cards of a section in their order, and the section's frame.
    [[nodiscard]] const std::vector<CommonCard*>& cards(Section section) const;
    [[nodiscard]] QWidget* section(Section section) const;

private:
    struct Row {
        QWidget* frame = nullptr;
        std::vector<CommonCard*> cards;
    };
    StateContainer& container_;
    std::vector<Row> rows_;
};

}  // namespace tessarin
