#pragma once

// The outermost wrapper of the application: a pre-release run wears a
// "PRE" corner banner; an ordinary run shows its child unchanged.

#include <QPointer>
#include <QWidget>

namespace tessarin {

struct AppEnvBannerStyle {
    static constexpr double fontSize = 10.2;
    static constexpr int fontWeight = 900;
    // The ribbon's distance from the corner along each edge, and its width.
    static constexpr int inset = 40;
    static constexpr int ribbon = 16;
};

class AppEnvManager final : public QWidget {
    Q_OBJECT
public:
    // `preRelease`: the global state's pre-release flag.
    AppEnvManager(QWidget* child, bool preRelease, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* child() const { return child_; }
    // The banner, none on an ordinary run.
    [[nodiscard]] QWidget* banner() const { return banner_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> child_;
    QWidget* banner_ = nullptr;
};

}  // namespace tessarin
