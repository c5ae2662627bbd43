#pragma once

// The proxies page: the groups the core reports, in the tab layout or the
// list layout, with a search over proxy names, locate, the settings and
// providers sheets, and in the tab layout a delay test of the shown group.

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tessarin {

class AnimationController;
class CommonFloatingActionButton;
class CommonIconButton;
class CommonPopupBox;
class CommonScaffold;
class FrameClock;
class ProxiesListView;
class ProxiesTabView;
class StateContainer;
class TransformHost;

// The floating delay-test button: it shrinks and fades out while its action
// runs and comes back afterwards; presses during the motion are ignored.
class DelayTestButton final : public QWidget {
    Q_OBJECT
public:
    DelayTestButton(std::function<QFuture<void>()> action, QWidget* parent = nullptr, FrameClock* clock = nullptr);
    [[nodiscard]] CommonFloatingActionButton* button() const { return fab_; }
    [[nodiscard]] bool isAnimating() const;
    // 1 at rest, 0 hidden.
    [[nodiscard]] double presence() const;
    [[nodiscard]] QSize sizeHint() const override;
    // What a press does.
    void healthcheck();

private:
    std::function<QFuture<void>()> action_;
    CommonFloatingActionButton* fab_;
    TransformHost* host_;
    AnimationController* animation_;
};

class ProxiesView final : public QWidget {
    Q_OBJECT
public:
    explicit ProxiesView(StateContainer* container = nullptr, QWidget* parent = nullptr, FrameClock* clock = nullptr);

    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] ProxiesTabView* tabView() const { return tabView_; }
    [[nodiscard]] ProxiesListView* listView() const { return listView_; }
    [[nodiscard]] CommonIconButton* locateButton() const { return locate_; }
    [[nodiscard]] DelayTestButton* delayTestButton() const { return fab_; }
    [[nodiscard]] bool hasProviders() const { return hasProviders_; }
    [[nodiscard]] bool isTab() const { return isTab_; }
    // The popup menu's entries as built now: "Settings", and "Providers"
    // while the core reports providers.
    [[nodiscard]] QStringList menuLabels() const;
    void openSettings();
    void openProviders();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void applyLayout();
    void onSearch(const std::string& text);

    StateContainer* container_ = nullptr;
    FrameClock* clock_;
    bool built_ = false;
    bool hasProviders_ = false;
    bool isTab_ = false;
    CommonScaffold* scaffold_ = nullptr;
    QWidget* body_ = nullptr;
    ProxiesTabView* tabView_ = nullptr;
    ProxiesListView* listView_ = nullptr;
    CommonIconButton* locate_ = nullptr;
    CommonPopupBox* menu_ = nullptr;
    DelayTestButton* fab_ = nullptr;
};

}  // namespace tessarin
