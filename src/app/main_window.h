#pragma once

#include <QMainWindow>

namespace tessarin {

// The application's single window; the shell fills it in.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace tessarin
