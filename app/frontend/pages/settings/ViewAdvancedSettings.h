#pragma once

#include "frontend/pages/settings/QualityMarker.h"
#include "helpers/SettingsUtil.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

class AnimatedDialog;
class Config;
class QualitySlider;
class QVBoxLayout;

// The card "Performance": the quality of the DICOM previews (a marker file
// in the preview converter's folder, written at once), the downscaling of
// large standard images on upload, thumbnails and animations. Values it
// shows that are no entry of their control (a marker outside 30 .. 100, a
// height that is not offered) are shown clamped or unselected; nothing is
// written until the user changes them.
class ViewAdvancedSettings : public QWidget {
    Q_OBJECT
public:
    explicit ViewAdvancedSettings(QWidget* parent = nullptr);
    // `tarvexDir`: the folder of the preview quality marker.
    ViewAdvancedSettings(Config& config, QString tarvexDir, QWidget* parent = nullptr);

    // Reads the marker back (writes 50 when there is none).
    void _initExportQuality();
    // Replaces the marker.
    bool _writeQualityFile(int percent);
    // The slider reached this percent.
    void setQualityPercent(int percent);

    void updateDownscaling(bool wanted);
    void chooseFromHeight(const QString& choice);
    void chooseToHeight(const QString& choice);
    void updateThumbnails(bool wanted);
    void updateAnimations(bool wanted);

    qreal quality() const { return _quality; }
    bool downscaling() const { return _downscaling; }
    const QString& tarvexDir() const { return _tarvexDir; }
    // The slider's position (0 .. 14) and its label.
    int sliderPosition() const;
    QString qualityLabel() const;

    // "assets/utilities/tarvex" of the working directory.
    static QString defaultTarvexDir();

private:
    void _redraw();
    void _build();
    QWidget* _buildQualityRow();
    void _buildDownscaleSettings(QVBoxLayout* layout);
    QWidget* _resolveListDownscaleTo();
    void _confirmDeactivationDialog();

    Config& _config;
    SettingsUtil _util;
    QString _tarvexDir;
    qreal _quality = 0.5;
    bool _thumbnails;
    bool _animations;
    bool _downscaling;
    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
    QPointer<QualitySlider> _qualityRow;
};
