/*
 * Sets the main window's title and its starting size.
 */
#include "MainWindow.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Pelvane"));
    resize(1420, 720);
}
