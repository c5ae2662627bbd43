#include "app/main_window.h"

#include "pages/home_page.h"
#include "pages/home_state_port.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QCloseEvent>

namespace tessarin {

MainWindow::MainWindow(HomeStatePort& port, QWidget* parent) : QMainWindow(parent), port_(port) {
    setWindowTitle(QApplication::applicationName());
    setMinimumSize(360, 480);
    resize(960, 640);
    setCentralWidget(new Navigator(new HomePage(port_)));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window never closes by itself: back-or-exit hides it or quits.
    event->ignore();
    (void)port_.handleBackOrExit();
}

}  // namespace tessarin
