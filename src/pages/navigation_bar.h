#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace tessarin {

// The painted destinations of the shell: a bar 80 high under the page on the
// narrow layout, or a plain rail beside it (until the service sidebar comes).
class NavigationBar final : public QWidget {
    Q_OBJECT
public:
    struct Destination {
        QString icon;
        QString label;
    };
    static constexpr int kBarHeight = 80;
    static constexpr int kRailWidth = 88;
    static constexpr int kIconSize = 24;

    NavigationBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    void setDestinations(std::vector<Destination> destinations);
    [[nodiscard]] const std::vector<Destination>& destinations() const { return destinations_; }
    void setSelectedIndex(int index);
    [[nodiscard]] int selectedIndex() const { return selected_; }
    void setOnTap(std::function<void(int)> onTap) { onTap_ = std::move(onTap); }
    [[nodiscard]] Qt::Orientation orientation() const { return orientation_; }
    // Where destination `i` sits.
    [[nodiscard]] QRect destinationRect(int i) const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    [[nodiscard]] int indexAt(const QPoint& at) const;

    Qt::Orientation orientation_;
    std::vector<Destination> destinations_;
    int selected_ = 0;
    int hovered_ = -1;
    int pressed_ = -1;
    std::function<void(int)> onTap_;
};

}  // namespace tessarin
