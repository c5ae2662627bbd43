#pragma once

// The account layer's root page: draws what the start flow decided (loading,
// error, forced update, sign-in or the signed-in child).

#include "accel/module/splash_flow.h"
#include "accel/views/auth/auth_page.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;

namespace tessarin {

class UrlLauncher;
class AuthPrimaryButton;
class AuthSecondaryButton;

class AccelSplashPage final : public QWidget {
    Q_OBJECT
public:
    using ChildBuilder = std::function<QWidget*()>;
    using Exporter = std::function<QFuture<std::optional<QString>>()>;

    // The flow starts at once; the child is built the first time home shows.
    AccelSplashPage(SplashPorts ports, ChildBuilder child, UrlLauncher& launcher, Exporter exportLog,
                    AuthEnvironment env = {}, QWidget* parent = nullptr);
    // Draws a flow that may outlive the page (a page rebuilt for another
    // brightness); the flow starts only if it has not yet.
    AccelSplashPage(std::shared_ptr<SplashFlow> flow, ChildBuilder child, UrlLauncher& launcher, Exporter exportLog,
                    AuthEnvironment env = {}, QWidget* parent = nullptr);

    // The nearest splash page at or above `place`, or none.
    [[nodiscard]] static AccelSplashPage* of(QWidget* place);

    [[nodiscard]] SplashFlow& flow() const { return *flow_; }
    // After the account page has logged out: back to the sign-in page.
    void logout() { flow_->logout(); }

    // The parts of the screens (tests and screen renders); a screen's parts
    // exist once it has shown.
    [[nodiscard]] QWidget* current() const;
    [[nodiscard]] AuthPrimaryButton* reloadButton() const { return reload_; }
    [[nodiscard]] AuthSecondaryButton* exportButton() const { return export_; }
    [[nodiscard]] AuthPrimaryButton* updateButton() const { return update_; }
    [[nodiscard]] QLabel* loadingLabel() const { return loadingText_; }

private:
    void render();
    void openDownload();
    void exportLog();
    QWidget* buildLoading();
    QWidget* buildError();
    QWidget* buildUpdate();

    std::shared_ptr<SplashFlow> flow_;
    ChildBuilder buildChild_;
    UrlLauncher& launcher_;
    Exporter exporter_;
    AuthEnvironment env_;
    QStackedLayout* stack_;
    QWidget* loading_;
    QWidget* error_ = nullptr;
    QWidget* update_Screen_ = nullptr;
    QPointer<QWidget> login_;
    QPointer<QWidget> child_;
    QLabel* loadingText_ = nullptr;
    QLabel* errorText_ = nullptr;
    QLabel* versionText_ = nullptr;
    QLabel* notesText_ = nullptr;
    AuthPrimaryButton* reload_ = nullptr;
    AuthSecondaryButton* export_ = nullptr;
    AuthPrimaryButton* update_ = nullptr;
};

}  // namespace tessarin
