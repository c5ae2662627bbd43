#include "app/main_window.h"

#include <QApplication>

namespace tessarin {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QApplication::applicationName());
    resize(960, 640);
}

}  // namespace tessarin
