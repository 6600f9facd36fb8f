/*
 * Builds the scanner card and connects it to ScanRun. The dropdowns and the advanced dialog write
 * into one shared ScannerOptions object, and the start button reads it at the click. Pages and
 * notices come back later through hooks that first check whether the panel still exists.
 */
#include "frontend/pages/importmanager/ScannerImportPanel.h"

#include "frontend/pages/importmanager/ImportFormParts.h"
#include "frontend/pages/importmanager/ScannerSettingsDialog.h"
#include "helpers/Fonts.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneSwitch.h"
#include "helpers/SettingsDropdown.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

// The options are created before the body runs because the dropdowns take their first selection
// from them. The dropdown texts are the option names themselves, so the callbacks can turn a
// choice back into its enum value. The same-category row gets the address of _sameCategory, which
// setSameCategory uses later.
ScannerImportPanel::ScannerImportPanel(Hooks hooks, QString toolPath, QWidget* parent)
    : QWidget(parent), _hooks(std::move(hooks)), _toolPath(std::move(toolPath)),
      _options(std::make_shared<ScannerOptions>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(ImportFormParts::sameCategoryRow(_hooks.sameCategory, _hooks.onSameCategoryChanged, &_sameCategory));
    _color = new SettingsDropdown(
        ScannerOptions::colorNames(), [this](const QString& v) { _options->color = ScannerOptions::colorFromName(v); },
        ScannerOptions::name(_options->color));
    _color->setObjectName(QStringLiteral("Farbraum"));
    layout->addWidget(ImportFormParts::row(QStringLiteral("Farbraum"), _color));
    _quality = new SettingsDropdown(
        ScannerOptions::qualityNames(),
        [this](const QString& v) { _options->quality = ScannerOptions::qualityFromName(v); },
        ScannerOptions::name(_options->quality));
    _quality->setObjectName(QStringLiteral("Bildqualität"));
    layout->addWidget(ImportFormParts::row(QStringLiteral("Bildqualität"), _quality));

    _advanced = new QPushButton(QStringLiteral("Erweiterte Einstellungen"));
    _advanced->setObjectName(QStringLiteral("Erweiterte Einstellungen"));
    _advanced->setFlat(true);
    _advanced->setCursor(Qt::PointingHandCursor);
    _advanced->setIcon(Fonts::icon(QStringLiteral("settings"), 20, Config::primaryColor()));
    _advanced->setFont(Config::h6(QStringLiteral("OpenSans"), Config::primaryColor(), QFont::DemiBold).font);
    _advanced->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; }")
                                 .arg(Config::primaryColor().name()));
    connect(_advanced, &QPushButton::clicked, this, [this] { openAdvancedSettings(); });
    layout->addWidget(_advanced, 0, Qt::AlignLeft);

    _start = ImportFormParts::button(QStringLiteral("Scanvorgang starten"), QStringLiteral("scanner"));
    connect(_start, &QPushButton::clicked, this, [this] { callCMDTWAIN(); });
    layout->addWidget(_start);
}

void ScannerImportPanel::setSameCategory(bool value)
{
    ImportFormParts::setQuietly(_sameCategory, value);
}

void ScannerImportPanel::openAdvancedSettings()
{
    // The dialog shares the options object instead of copying it, so its changes count for the
    // next scan, and the object stays alive for the dialog even if the panel goes first.
    ScannerSettingsDialog::show(this, _options);
}

// Also false when leftover files block the output folder or when starting throws; the exception
// ends here as a log line. The options are turned into arguments before start returns, so changing
// a dropdown during a scan affects only the next one.
bool ScannerImportPanel::callCMDTWAIN()
{
    try {
        // The hooks outlive this call, so they hold a guarded pointer instead of `this`. The
        // finished hook is left empty, which ScanRun allows.
        QPointer<ScannerImportPanel> self(this);
        ScanRun::Hooks hooks;
        hooks.addItem = [self](QVariantMap record) {
            if (self && self->_hooks.onAddItem)
                self->_hooks.onAddItem(std::move(record));
        };
        hooks.notice = [self](const QString& text) {
            if (self)
                NoticeDialog::show(self, QStringLiteral("TWAIN Scanner"), text);
        };
        return ScanRun::start(this, *_options, ScanRun::pathsFor(_toolPath), std::move(hooks), _log);
    } catch (const std::exception& e) {
        _log.shout(QStringLiteral("Starting the scan failed: ") + QString::fromUtf8(e.what()));
        return false;
    }
}
