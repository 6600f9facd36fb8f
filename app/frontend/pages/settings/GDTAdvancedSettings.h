#pragma once

#include "frontend/pages/settings/QualityMarker.h"
#include "helpers/SettingsUtil.h"
#include "helpers/TextController.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "helpers/AnimatedDialog.h"
class Config;
class QualitySlider;
class QVBoxLayout;

// The card "Konfiguration": the DICOM silent mode and its default device
// (chosen from the server's `dicomdevices` in the device chooser), the GDT
// device field and receiver id, and the format and quality of a GDT export
// (a quality marker file in the TIFF merge program's folder, written at once).
// A stored format that is no entry of the drop-down selects nothing.
class GDTAdvancedSettings : public QWidget {
    Q_OBJECT
public:
    explicit GDTAdvancedSettings(QWidget* parent = nullptr);
    // `pixoranDir`: the folder of the export quality marker.
    GDTAdvancedSettings(Config& config, QString pixoranDir, QWidget* parent = nullptr);
    ~GDTAdvancedSettings() override;

    static QStringList exportFormats();
    // "assets/utilities/pixoran" of the working directory.
    static QString defaultPixoranDir();
    // The index the chooser starts with: a stored index that names no device
    // of the list becomes 0 (the first device, "Gerät wechseln"); -1 stays.
    static int chooserIndex(int initialIndex, int deviceCount);
    static constexpr int kSilentRowHeight = 43;

    // Switches silent mode off at once, or on after the device chooser
    // (`initialIndex` -1: the switch; else the device row). Finishes when
    // the devices' answer has been handled (the chooser may still be open).
    QFuture<void> _onChangeSilentDevice(bool wanted, int initialIndex = -1);

    void takeDeviceId(const QString& text);
    void takeExportId(const QString& text);
    void chooseExportFormat(const QString& text);
    void setQualityPercent(int percent);
    void _initExportQuality();

    bool isSilentMode() const { return _isSilentMode; }
    const QString& exportFormat() const { return _exportFormat; }
    qreal quality() const { return _quality; }
    const QString& pixoranDir() const { return _pixoranDir; }
    int sliderPosition() const;
    QString qualityLabel() const;
    TextController& deviceIdController() { return _deviceId; }
    TextController& exportIdController() { return _exportId; }
    AnimatedDialog* chooser() const { return _chooser; }

private:
    bool _frozen() const;
    bool _shown() const;
    void _openChooser(const QStringList& devices, int initialIndex);
    void _redraw();
    void _build();
    QWidget* _buildSilentDeviceRow();
    QWidget* _buildQualityRow();

    Config& _config;
    SettingsUtil _util;
    QString _pixoranDir;
    bool _isSilentMode;
    QString _exportFormat;
    TextController _deviceId;
    TextController _exportId;
    qreal _quality = 0.5;
    bool _destroying = false;
    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
    QPointer<QualitySlider> _qualityRow;
    QPointer<AnimatedDialog> _chooser;
};
