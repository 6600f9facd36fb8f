/*
 * Builds the card for the advanced GDT settings and writes each change straight to the
 * configuration, except the export quality, which lives in a marker in _pixoranDir. Most changes
 * set the configuration and the member that mirrors it, then call _redraw(), which throws the rows
 * away and builds them from those values. Turning silent mode on is the long path: the server is
 * asked for its devices, a dialog offers them, and only the choice made there is stored. Callbacks
 * can arrive late, so they hold guarded pointers, and the changing methods first ask _frozen().
 */
#include "frontend/pages/settings/GDTAdvancedSettings.h"

#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/dicom/DicomDevicesDialog.h"
#include "frontend/pages/settings/GeneralSettings.h"
#include "frontend/pages/settings/QualitySlider.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/Hoverable.h"
#include "helpers/NoticeDialog.h"
#include "platform/boxes/BoxStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPromise>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

const Logger& log()
{
    static const Logger l{QStringLiteral("GDTSettings")};
    return l;
}

// Pairs the stored value a field starts from with the handler that receives its text.
SettingsUtil::TextFieldOptions bound(const QString& value, std::function<void(const QString&)> onChanged)
{
    SettingsUtil::TextFieldOptions options;
    options.configValue = value;
    options.onChanged = std::move(onChanged);
    return options;
}

// Lets the paths that need no server reply return the same type as the one that does. Without
// finish() the promise's destructor would cancel the future.
QFuture<void> finished()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}


// Replies and taps run inside Qt's handlers: nothing may leave them.
template <typename Call>
void guarded(const char* what, Call call)
{
    // The text in `what` names the action in the log; exceptions derived from std::exception add
    // their own message.
    try {
        call();
    } catch (const std::exception& e) {
        log().severe(QString::fromLatin1(what) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log().severe(QString::fromLatin1(what) + QStringLiteral(" failed"));
    }
}
} // namespace

QString GDTAdvancedSettings::defaultPixoranDir()
{
    // Relative to the working directory of the process, not to the folder of the executable.
    return QDir::current().absoluteFilePath(QStringLiteral("assets/utilities/pixoran"));
}

QStringList GDTAdvancedSettings::exportFormats()
{
    return {QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("TIFF"), QStringLiteral("Multipage-TIFF")};
}

int GDTAdvancedSettings::chooserIndex(int initialIndex, int deviceCount)
{
    if (initialIndex == -1)
        return -1;
    // -1 means no preselection and is passed on. Otherwise 1 of 3 devices stays 1, while 5 of 3
    // becomes 0, as does -2.
    return initialIndex >= 0 && initialIndex < deviceCount ? initialIndex : 0;
}

GDTAdvancedSettings::GDTAdvancedSettings(QWidget* parent)
    : GDTAdvancedSettings(Config::instance(), defaultPixoranDir(), parent)
{
}

GDTAdvancedSettings::GDTAdvancedSettings(Config& config, QString pixoranDir, QWidget* parent)
    : QWidget(parent),
      _config(config),
      _util(config),
      _pixoranDir(std::move(pixoranDir)),
      _isSilentMode(config.gdt_silentmode),
      _exportFormat(config.gdt_exportformat),
      _deviceId(config.gdt_deviceid),
      _exportId(config.gdt_exportid)
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _build();
    // Comes after _build() because a stored quality makes it redraw, which replaces the rows built
    // above.
    _initExportQuality();
}

GDTAdvancedSettings::~GDTAdvancedSettings()
{
    // The rows go while the card is still whole: a field that loses the
    // focus now reports nothing.
    _destroying = true;
    // Left to the QWidget destructor, the rows would go only after _deviceId and _exportId, whose
    // addresses the text fields were given.
    delete _content;
    _content = nullptr;
}

// True while the destructor runs or while GeneralSettings reports leaving around this card;
// changes that arrive then are dropped instead of stored.
bool GDTAdvancedSettings::_frozen() const { return _destroying || GeneralSettings::isLeavingAround(this); }

// Stricter than _frozen(): a dialog is opened only over a card that is still visible.
bool GDTAdvancedSettings::_shown() const { return !_frozen() && isVisible(); }

// --- silent mode

QFuture<void> GDTAdvancedSettings::_onChangeSilentDevice(bool wanted, int initialIndex)
{
    // Turning off takes effect at once. Turning on stores nothing here; that waits for the reply
    // and for a device to be chosen in _openChooser().
    if (_frozen())
        return finished();
    if (!wanted) {
        // The DICOM module asks for a device again at its next opening.
        if (Box* app = BoxStore::application()) {
            BoxWrites::remove(app, QStringLiteral("dicomdevice_name"));
            BoxWrites::remove(app, QStringLiteral("dicomdevice_index"));
        }
        _config.gdt_silentmode = false;
        // The mirror must change before _redraw(), because _build() takes the switch's state and
        // the choice between device row and spacer from it.
        _isSilentMode = false;
        _redraw();
        return finished();
    }
    QPointer<GDTAdvancedSettings> self(this);
    // The application is the context, so the continuation runs on its thread whether or not the
    // card still exists; self is tested inside.
    return QueryStorage::instance()
        .send(QueryStorage::dicomDevices())
        .then(QCoreApplication::instance(), [self, initialIndex](const GraphQLResult& result) {
            guarded("Choosing the silent mode device", [&] {
                if (!result.ok()) {
                    log().warning(QStringLiteral("Could not list the DICOM devices: ") + result.error->message);
                    return;
                }
                QStringList devices;
                // Missing data or a missing field ends up as an empty list rather than an error.
                // An entry that is not a string becomes an empty one and keeps its place, so the
                // positions still match the server's list, and the position is what gets stored.
                const QJsonValue list =
                    result.data ? result.data->value(QStringLiteral("dicomdevices")) : QJsonValue();
                for (const QJsonValue& v : list.toArray())
                    devices << v.toString();
                // The user may have closed or left the card while the request was under way.
                if (!self || !self->_shown())
                    return;
                self->_openChooser(devices, initialIndex);
            });
        });
}

void GDTAdvancedSettings::_openChooser(const QStringList& devices, int initialIndex)
{
    // With a stored index of 3 and two devices this gives 0, and the difference triggers the
    // warning below.
    const int index = chooserIndex(initialIndex, int(devices.size()));
    if (index != initialIndex)
        log().warning(QStringLiteral("The stored silent mode device %1 is none of the %2 devices; offering the first")
                          .arg(initialIndex)
                          .arg(devices.size()));
    QPointer<GDTAdvancedSettings> self(this);
    // The callback needs the dialog, but the dialog exists only after show(). Both sides therefore
    // share this pointer, which is empty when captured and filled right after the call. The
    // QPointer inside turns null when the dialog is deleted.
    auto chooser = std::make_shared<QPointer<AnimatedDialog>>();
    DicomDevicesDialog::show(
        this, QStringLiteral("Silent Mode auswählen"), false, devices,
        [self, devices, chooser](int chosen) {
            // Closes the dialog before the card is checked, so it goes away even when the choice
            // itself is dropped.
            if (*chooser && !(*chooser)->isClosing())
                (*chooser)->closeDialog();
            if (!self || self->_frozen() || chosen < 0 || chosen >= devices.size())
                return;
            // Index and name are stored together, and before the redraw, since the new device row
            // shows the name from the configuration.
            self->_config.silent_deviceindex = chosen;
            self->_config.silent_devicename = devices.at(chosen);
            self->_config.gdt_silentmode = true;
            self->_isSilentMode = true;
            self->_redraw();
        },
        {}, index);
    *chooser = AnimatedDialog::topmost();
    _chooser = *chooser;
}

// --- the other rows

void GDTAdvancedSettings::takeDeviceId(const QString& text)
{
    if (_frozen())
        return;
    // An emptied field falls back to the stored value, so no empty ID is written: with "ABC1"
    // stored, clearing the field brings "ABC1" back.
    if (text.isEmpty())
        _deviceId.setText(_config.gdt_deviceid);
    else
        _config.gdt_deviceid = text;
}

void GDTAdvancedSettings::takeExportId(const QString& text)
{
    if (_frozen())
        return;
    // The same fallback as in takeDeviceId().
    if (text.isEmpty())
        _exportId.setText(_config.gdt_exportid);
    else
        _config.gdt_exportid = text;
}

void GDTAdvancedSettings::chooseExportFormat(const QString& text)
{
    if (_frozen())
        return;
    _config.gdt_exportformat = text;
    // _build() selects the dropdown's entry from this member, not from the configuration.
    _exportFormat = text;
    _redraw();
}

// -1 stands for no quality row.
int GDTAdvancedSettings::sliderPosition() const { return _qualityRow ? _qualityRow->position() : -1; }

QString GDTAdvancedSettings::qualityLabel() const
{
    // Rounded, not truncated: 0.29 * 100 is slightly below 29 in floating point and a plain cast
    // would give 28.
    return QualitySlider::labelFor(int(std::lround(_quality * 100)));
}

void GDTAdvancedSettings::_initExportQuality()
{
    const QualityMarker::Reading reading = QualityMarker(_pixoranDir).read();
    if (!reading.ok)
        log().warning(QStringLiteral("Could not read or create the export quality marker in ") + _pixoranDir);
    // Without a stored percentage the initial quality stays and no rebuild is needed. A stored 85
    // becomes 0.85.
    if (reading.percent) {
        _quality = *reading.percent / 100.0;
        _redraw();
    }
}

void GDTAdvancedSettings::setQualityPercent(int percent)
{
    if (_frozen())
        return;
    // Adjusted first, so that the member, the marker and the slider all get the same number.
    percent = QualityMarker::shownPercent(percent);
    _quality = percent / 100.0;
    QString error;
    // A failed write does not roll back: the chosen quality stays in the member and on the slider,
    // and the user is told it was not saved.
    if (!QualityMarker(_pixoranDir).write(percent, &error)) {
        log().warning(QStringLiteral("Could not write the export quality marker: ") + error);
        NoticeDialog::show(this, QStringLiteral("Da ist etwas schief gelaufen!"),
                           QStringLiteral("Die Qualität des GDT Exports konnte nicht gespeichert werden."));
    }
    // Moves the existing slider instead of redrawing, as this usually runs inside that slider's
    // own signal.
    if (_qualityRow)
        _qualityRow->setPercent(percent);
}

// --- drawing

void GDTAdvancedSettings::_redraw()
{
    // A control may still be in its own signal: the old rows go later.
    if (_content) {
        _layout->removeWidget(_content);
        // The old rows remain children of the card until the event loop deletes them, so they are
        // hidden to keep them from covering the new ones.
        _content->hide();
        _content->deleteLater();
        _content = nullptr;
    }
    _build();
}

QWidget* GDTAdvancedSettings::_buildSilentDeviceRow()
{
    auto* inner = new QWidget;
    inner->setFixedHeight(kSilentRowHeight);
    auto* layout = new QHBoxLayout(inner);
    layout->setContentsMargins(5, 0, 5, 0);
    auto* name = new QLabel(_config.silent_devicename, inner);
    name->setObjectName(QStringLiteral("silentDeviceName"));
    // Device names come from the server and are shown literally, never as rich text.
    name->setTextFormat(Qt::PlainText);
    QFont bold = Config::p().font;
    bold.setBold(true);
    name->setFont(bold);
    QPalette pal = name->palette();
    pal.setColor(QPalette::WindowText, Config::primaryColor());
    name->setPalette(pal);
    layout->addWidget(name, 1);
    layout->addWidget(Fonts::iconLabel(QStringLiteral("devices"), 24, Config::primaryColor(), inner));
    QPointer<GDTAdvancedSettings> self(this);
    // A tap asks the server again and opens the chooser with the stored device preselected.
    auto* hover = new Hoverable(inner, [self] {
        if (self)
            self->_onChangeSilentDevice(true, int(self->_config.silent_deviceindex));
    });
    hover->setObjectName(QStringLiteral("silentDevice"));
    QWidget* row = _util.wrapper(hover, QStringLiteral("Silent Mode Standardgerät"));
    row->setFixedHeight(kSilentRowHeight);
    return row;
}

QWidget* GDTAdvancedSettings::_buildQualityRow()
{
    auto* control = new QualitySlider(int(std::lround(_quality * 100)));
    // Each rebuild points this at the new slider, so sliderPosition() and setQualityPercent() do
    // not reach the old one that awaits deletion.
    _qualityRow = control;
    QPointer<GDTAdvancedSettings> self(this);
    connect(control, &QualitySlider::percentChosen, this, [self](int percent) {
        if (self)
            self->setQualityPercent(percent);
    });
    SettingsUtil::WrapperOptions options;
    options.isTextCentered = true;
    options.trailingFlex = 4;
    return _util.wrapper(control, QStringLiteral("Export Qualität"), options);
}

void GDTAdvancedSettings::_build()
{
    // Expects the previous content to be detached already, as _redraw() does; otherwise two sets
    // of rows would share the layout.
    _content = new QWidget(this);
    auto* layout = new QVBoxLayout(_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QPointer<GDTAdvancedSettings> self(this);
    QWidget* toggle = _util.switchButton(
        [self](bool wanted) {
            if (self)
                self->_onChangeSilentDevice(wanted);
        },
        _isSilentMode);
    toggle->setObjectName(QStringLiteral("silentSwitch"));
    QWidget* silentRow = _util.wrapper(toggle, QStringLiteral("DICOM Silent Mode"),
                                       {.isHoverable = true, .onTap = [self] {
                                            // The row itself can be tapped too. It has no wanted
                                            // state to pass on, so it asks for the opposite of the
                                            // current one.
                                            if (self)
                                                self->_onChangeSilentDevice(!self->_isSilentMode);
                                        }});
    silentRow->setObjectName(QStringLiteral("silentRow"));
    layout->addWidget(silentRow);
    if (_isSilentMode) {
        layout->addWidget(_buildSilentDeviceRow());
    } else {
        // Keeps the rows below in their places.
        auto* spacer = new QWidget;
        spacer->setObjectName(QStringLiteral("silentSpacer"));
        spacer->setFixedHeight(kSilentRowHeight);
        layout->addWidget(spacer);
    }

    // The controller is a member, so the field's text survives a rebuild while the field itself is
    // replaced.
    QWidget* deviceId = _util.textField(&_deviceId, bound(_config.gdt_deviceid, [self](const QString& t) {
        if (self)
            self->takeDeviceId(t);
    }));
    deviceId->setObjectName(QStringLiteral("deviceId"));
    layout->addWidget(_util.wrapper(deviceId, QStringLiteral("Gerätekennfeld (8402)")));
    QWidget* exportId = _util.textField(&_exportId, bound(_config.gdt_exportid, [self](const QString& t) {
        if (self)
            self->takeExportId(t);
    }));
    exportId->setObjectName(QStringLiteral("exportId"));
    layout->addWidget(_util.wrapper(exportId, QStringLiteral("GDT-ID Arztsystem")));
    QWidget* format = _util.dropdown(
        exportFormats(),
        [self](const QString& t) {
            if (self)
                self->chooseExportFormat(t);
        },
        _exportFormat);
    format->setObjectName(QStringLiteral("exportFormat"));
    layout->addWidget(_util.wrapper(format, QStringLiteral("Export Format")));
    layout->addWidget(_buildQualityRow());
    _layout->addWidget(_content);
}
