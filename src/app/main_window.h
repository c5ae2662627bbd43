#pragma once

#include <QMainWindow>

namespace tessarin {

class HomeStatePort;

// The application's single window: the root navigator with the shell.
// Its close button asks back-or-exit, which hides or quits.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(HomeStatePort& port, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    HomeStatePort& port_;
};

}  // namespace tessarin
