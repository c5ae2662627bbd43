#pragma once

// The theme page: the theme mode (system, light, dark) and the optional
// custom text scale. The theme layer applies both to the whole application.

#include "enum/enums.h"

#include <QWidget>

#include <array>

namespace tessarin {

class ActivateBox;
class CommonCard;
class CommonSlider;
class DisabledMask;
class ListItem;
class StateContainer;
class TileText;

// The slider's range.
inline constexpr double kTextScaleMin = 0.8;
inline constexpr double kTextScaleMax = 1.4;

// round(100 × scale) followed by "%".
[[nodiscard]] QString textScalePercent(double scale);

class ThemeView final : public QWidget {
    Q_OBJECT
public:
    explicit ThemeView(StateContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] CommonCard* modeCard(ThemeMode mode) const { return cards_[std::size_t(mode)]; }
    [[nodiscard]] ListItem* scaleRow() const { return scaleRow_; }
    [[nodiscard]] CommonSlider* slider() const { return slider_; }
    [[nodiscard]] ActivateBox* sliderBox() const { return sliderBox_; }
    [[nodiscard]] DisabledMask* sliderMask() const { return mask_; }
    [[nodiscard]] TileText* percent() const { return percent_; }

private:
    StateContainer& container_;
    std::array<CommonCard*, 3> cards_{};
    ListItem* scaleRow_ = nullptr;
    CommonSlider* slider_ = nullptr;
    ActivateBox* sliderBox_ = nullptr;
    DisabledMask* mask_ = nullptr;
    TileText* percent_ = nullptr;
};

// The page titled "Theme".
[[nodiscard]] QWidget* buildThemePage(StateContainer& container);

}  // namespace tessarin
