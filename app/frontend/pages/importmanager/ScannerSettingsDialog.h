#pragma once

#include "frontend/pages/importmanager/ScannerOptions.h"

#include <QFuture>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

// "Erweiterte Scannereinstellungen": paper format, DPI, and the switches
// "Duplex", "Autoscan & Autofeed" and "Erkennung von Blancoseiten". Every
// change goes into the panel's options at once; closing keeps them.
class ScannerSettingsDialog {
public:
    // sizeFade, 325 ms, closed also by a click beside it.
    static QFuture<QVariant> show(QWidget* context, std::shared_ptr<ScannerOptions> options,
                                  std::function<void()> onChanged = {});

    static QString title() { return QStringLiteral("Erweiterte Scannereinstellungen"); }
};
