#pragma once

#include "helpers/SettingsUtil.h"
#include "helpers/TextController.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include "helpers/AnimatedDialog.h"
class Config;
class QVBoxLayout;

// The card "Import / Export": the GDT exchange folders and file names, the
// record texts written into the practice system ("Zeileneintrag im AIS") and
// how a differing patient name is resolved. Every accepted value goes into
// Config at once. A file name must be a plain name ending in ".gdt"; a
// refused or empty one puts the stored name back into its field. Once the
// settings frame is being left (or the card goes away), fields that lose the
// focus report nothing.
class GDTGeneralSettings : public QWidget {
    Q_OBJECT
public:
    explicit GDTGeneralSettings(QWidget* parent = nullptr);
    explicit GDTGeneralSettings(Config& config, QWidget* parent = nullptr);
    ~GDTGeneralSettings() override;

    static QStringList nameResolutionModes();
    static QString noGdtEndingText();
    static QString namesAFolderText();

    // The rows' reports.
    void pickImportFolder(const QString& path);
    void pickExportFolder(const QString& path);
    void takeImportFile(const QString& text);
    void takeExportFile(const QString& text);
    void chooseNameResolution(const QString& text);
    void takeRecord(const QString& text);
    void takeRecordSilent(const QString& text);
    void takeRecordExport(const QString& text);
    void toggleCategory();
    void toggleCommentary();

    // The record dialog and the warning about a refused file name.
    void _openRecordSettings();
    void _noGDTFile(bool namesAFolder = false);

    TextController& importFileController() { return _importFile; }
    TextController& exportFileController() { return _exportFile; }
    TextController& recordController() { return _record; }
    TextController& recordSilentController() { return _recordSilent; }
    TextController& recordExportController() { return _recordExport; }
    const QString& importFolderText() const { return _importFolderText; }
    const QString& exportFolderText() const { return _exportFolderText; }
    const QString& nameResolutionMode() const { return _nameResolutionMode; }
    bool usingGdtCategory() const { return _usingGdtCategory; }
    bool usingGdtCommentar() const { return _usingGdtCommentar; }
    AnimatedDialog* recordDialog() const { return _recordDialog; }

private:
    bool _frozen() const;
    void _takeFileName(TextController& field, QString Config::*key, const QString& text);
    void _takeText(TextController& field, QString Config::*key, const QString& text);
    void _redraw();
    void _build();
    QWidget* _buildRecordDialog(AnimatedDialog& dialog);
    void _redrawRecordDialog();

    Config& _config;
    SettingsUtil _util;
    TextController _importFile;
    TextController _exportFile;
    TextController _record;
    TextController _recordSilent;
    TextController _recordExport;
    QString _importFolderText;
    QString _exportFolderText;
    QString _nameResolutionMode;
    bool _usingGdtCategory;
    bool _usingGdtCommentar;
    bool _destroying = false;
    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
    QPointer<AnimatedDialog> _recordDialog;
    QPointer<QWidget> _recordBoxes;
};
