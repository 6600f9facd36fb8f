// The yardstick of the start-up benchmark: a bare Qt program that shows one
// empty frameless window, reporting its first frame like pelvane_client.

#include "FirstFrameProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint, true);
    window.setMinimumSize(1315, 720);
    window.resize(1420, 720);
    FirstFrameProbe::installIfAsked(&window, sinceStart);
    window.show();
    return app.exec();
}
