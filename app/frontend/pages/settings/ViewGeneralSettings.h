#pragma once

#include "helpers/SettingsUtil.h"

#include <QWidget>

#include <array>

class Config;
class QVBoxLayout;

// The card "Importoptionen": switches each of the five acquisition modules on
// or off; the left bar follows at once. The last module that is on cannot be
// switched off (the request is ignored without a message).
class ViewGeneralSettings : public QWidget {
    Q_OBJECT
public:
    explicit ViewGeneralSettings(QWidget* parent = nullptr);
    explicit ViewGeneralSettings(Config& config, QWidget* parent = nullptr);

    void updateImportManager(bool wanted) { _update(0, wanted); }
    void updateTwainScanner(bool wanted) { _update(1, wanted); }
    void updateDicom(bool wanted) { _update(2, wanted); }
    void updateNetworkImport(bool wanted) { _update(3, wanted); }
    void updateVideoGrabber(bool wanted) { _update(4, wanted); }

    int activatedCount() const { return _activatedCount; }
    bool shownValue(int row) const { return _shown.at(row); }

    struct RowSpec {
        const char* label;
        bool Config::*key;
    };
    static const std::array<RowSpec, 5>& rows();

private:
    void _update(int row, bool wanted);
    void _redraw();
    void _build();

    Config& _config;
    SettingsUtil _util;
    std::array<bool, 5> _shown{};
    int _activatedCount = 0;
    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
};
