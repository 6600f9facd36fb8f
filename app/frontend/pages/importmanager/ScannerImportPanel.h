#pragma once

#include "backend/util/Logger.h"
#include "frontend/pages/importmanager/ScanRun.h"
#include "frontend/pages/importmanager/ScannerOptions.h"

#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class PelvaneSwitch;
class QPushButton;
class SettingsDropdown;

// The source card of the import page in run mode `scanner`: "Kategorie
// übergreifend", "Farbraum", "Bildqualität", "Erweiterte Einstellungen" and
// "Scanvorgang starten", which runs the TWAIN tool (ScanRun) and hands every
// page it leaves to the page as an ImportItem record. The options start
// from their defaults each time the page opens.
class ScannerImportPanel : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> sameCategory;
        std::function<void(bool)> onSameCategoryChanged;
        std::function<void(QVariantMap)> onAddItem;
    };

    // `toolPath` relative to the working directory unless absolute.
    explicit ScannerImportPanel(Hooks hooks, QString toolPath = QString::fromLatin1(ScanRun::toolPath),
                                QWidget* parent = nullptr);

    const ScannerOptions& options() const { return *_options; }
    ScannerOptions& options() { return *_options; }
    void setSameCategory(bool value);

    // "Scanvorgang starten"; false when refused (another run is going).
    bool callCMDTWAIN();
    void openAdvancedSettings();

    QPushButton* startButton() const { return _start; }
    QPushButton* advancedButton() const { return _advanced; }
    SettingsDropdown* colorDropdown() const { return _color; }
    SettingsDropdown* qualityDropdown() const { return _quality; }
    PelvaneSwitch* sameCategorySwitch() const { return _sameCategory; }

private:
    Hooks _hooks;
    QString _toolPath;
    std::shared_ptr<ScannerOptions> _options;
    Logger _log{QStringLiteral("ScannerImportPanel")};
    PelvaneSwitch* _sameCategory = nullptr;
    SettingsDropdown* _color = nullptr;
    SettingsDropdown* _quality = nullptr;
    QPushButton* _advanced = nullptr;
    QPushButton* _start = nullptr;
};
