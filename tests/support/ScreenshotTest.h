#pragma once

#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// A test that takes pictures of dialogs for a look by eye: a window of the
// client's size, showing a page title as a screen would, as the main window;
// dialogs open and close at once; pictures go to <build>/screenshots/.
class ScreenshotTest : public ::testing::Test {
protected:
    static QString shotPath(const QString& name)
    {
        const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }

    void SetUp() override
    {
        Fonts::load();
        AnimatedDialog::setInstantTransitions(true);
        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        window->setAutoFillBackground(true);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, QColor(0xFE, 0xFB, 0xFF));
        window->setPalette(pal);
        auto* label = new QLabel(QStringLiteral("Dashboard"), window.get());
        label->setFont(Config::h1().font);
        label->move(40, 40);
        window->show();
        QApplication::setActiveWindow(window.get());
        AppWindow::setMainWindow(window.get());
    }

    void TearDown() override
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        AnimatedDialog::setInstantTransitions(false);
        window.reset();
        QApplication::processEvents();
    }

    std::unique_ptr<QWidget> window;
};
