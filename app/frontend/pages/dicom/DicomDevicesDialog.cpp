/*
 * Shows the DICOM devices as a list with one selected row and reports the user's choice to the
 * opener. The selection, the hovered row and the skip flag live in the dialog; the rows hold only
 * their look, which rebuild pushes to them after each change. Mouse events come back from the rows
 * by index, through setHoveredIndex and clickRow. Both a click on the selected row and the main
 * button end in _select, which calls _onSelect but does not close the dialog. The use marks come
 * from the lock files and the stored "myDicomDevice" index.
 */
#include "frontend/pages/dicom/DicomDevicesDialog.h"

#include "backend/util/Logger.h"
#include "frontend/pages/dicom/DicomDeviceLock.h"
#include "frontend/pages/dicom/DicomDeviceRow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/Hoverable.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("DicomDevicesDialog"));
    return log;
}

// The opener's callbacks run inside click handlers: nothing they throw may
// leave the handler.
template <typename Call>
void guarded(const char* what, Call call)
{
    try {
        call();
    } catch (const std::exception& e) {
        logger().shout(QString::fromLatin1(what) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logger().shout(QString::fromLatin1(what) + QStringLiteral(" failed"));
    }
}

} // namespace

QColor DicomDevicesDialog::hoverColor()
{
    return DicomDeviceRow::hoverColor();
}

QColor DicomDevicesDialog::oddRowColor()
{
    return DicomDeviceRow::oddRowColor();
}

int DicomDevicesDialog::listHeight(int deviceCount)
{
    if (deviceCount <= 0)
        return EmptyListHeight;
    // The list grows by one RowHeight for each device up to MaxListHeight; beyond that the scroll
    // area takes over.
    return qMin(deviceCount * RowHeight, MaxListHeight);
}

int DicomDevicesDialog::dialogHeight(int deviceCount, bool showSkipCheckbox)
{
    // Must add up to what the constructor lays out around the list. Two devices at a row height of
    // 50, if within MaxListHeight, give 100 + 290 = 390, and 450 with the skip row.
    return listHeight(deviceCount) + 290 + (showSkipCheckbox ? 60 : 0);
}

int DicomDevicesDialog::initialSelection(int initialIndex, int deviceCount)
{
    // Both -1 and an index past the end select the first row: 5 with three devices gives 0. An
    // empty list gives 0 too, although there is no row 0, so users of the selection must check for
    // an empty list.
    if (initialIndex < 0 || initialIndex >= deviceCount)
        return 0;
    return initialIndex;
}

QString DicomDevicesDialog::resolveButtonText(bool showSkipCheckbox, int initialIndex)
{
    // -1 stands for no device chosen so far, so there is nothing to change from.
    if (showSkipCheckbox || initialIndex == -1)
        return QStringLiteral("Gerät auswählen");
    return QStringLiteral("Gerät wechseln");
}

QString DicomDevicesDialog::infoText()
{
    return QStringLiteral("DICOM Geräte können nur über den Pelvane\nTalvero hinzugefügt und gelöscht werden.");
}

bool DicomDevicesDialog::isMyDevice(int index)
{
    ::Box* app = BoxStore::application();
    if (!app)
        return false;
    // The device is remembered by its position in the list, not by its name, so the answer holds
    // only while the order of the devices stays the same.
    const QVariant value = app->get(QStringLiteral("myDicomDevice"));
    if (!value.isValid() || value.isNull())
        return false;
    bool ok = false;
    const qlonglong stored = value.toLongLong(&ok);
    // A stored value that is not a number leaves `ok` false and matches no row; without that test
    // its 0 would mark the first device.
    return ok && stored == index;
}

DicomDevicesDialog::UseMark DicomDevicesDialog::useMark(int index, const QString& deviceName)
{
    // The lock decides first: a device without a lock file gets no mark, even when its index is
    // the stored one. Mine therefore needs both the lock and the matching index.
    if (!DicomDeviceLock::isDeviceInUse(deviceName))
        return UseMark::None;
    return isMyDevice(index) ? UseMark::Mine : UseMark::Other;
}

QFuture<QVariant> DicomDevicesDialog::show(QWidget* context, const QString& title, bool showSkipCheckbox,
                                           const QStringList& devices, std::function<void(int)> onSelect,
                                           std::function<void(bool)> onSkipChanged, int initialIndex)
{
    return showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [=](AnimatedDialog& dialog) -> QWidget* {
            // Built only when the animated dialog asks for its content, so the lambda holds its
            // own copies of the texts and callbacks.
            return new DicomDevicesDialog(dialog, title, showSkipCheckbox, devices, onSelect, onSkipChanged,
                                          initialIndex);
        },
        context, {.barrierDismissible = true, .duration = Duration});
}

DicomDevicesDialog::DicomDevicesDialog(AnimatedDialog& dialog, const QString& title, bool showSkipCheckbox,
                                       const QStringList& devices, std::function<void(int)> onSelect,
                                       std::function<void(bool)> onSkipChanged, int initialIndex, QWidget* parent)
    : PelvaneDialog(dialog, title, QSize(Width, dialogHeight(int(devices.size()), showSkipCheckbox)), parent),
      _dialog(&dialog),
      _devices(devices),
      _onSelect(std::move(onSelect)),
      _onSkipChanged(std::move(onSkipChanged)),
      _showSkipCheckbox(showSkipCheckbox),
      _initialIndex(initialIndex),
      _selectedIndex(initialSelection(initialIndex, int(devices.size())))
{
    setObjectName(QStringLiteral("dicomDevicesDialog"));
    setTitleStyle(Config::h3(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));

    QWidget* info = addIconText(QStringLiteral("info"), Config::primaryColor(), 30, infoText(),
                                Config::h6(QStringLiteral("OpenSans"), Qt::black));
    info->setObjectName(QStringLiteral("info"));

    // The same height that dialogHeight counted for the list, used for the empty text as well as
    // for the scroll area.
    const int h = listHeight(int(_devices.size()));
    if (_devices.isEmpty()) {
        _emptyLabel = new QLabel(emptyText(), body());
        _emptyLabel->setObjectName(QStringLiteral("empty"));
        _emptyLabel->setTextFormat(Qt::PlainText);
        _emptyLabel->setAlignment(Qt::AlignCenter);
        _emptyLabel->setFont(Config::h5().font);
        _emptyLabel->setFixedSize(ListWidth, h);
        addWidget(_emptyLabel, 0, Qt::AlignHCenter);
    } else {
        _listArea = new QScrollArea(body());
        _listArea->setObjectName(QStringLiteral("devices"));
        _listArea->setFrameShape(QFrame::NoFrame);
        _listArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _listArea->setFixedSize(ListWidth, h);
        _listArea->setWidgetResizable(true);
        // _rows is filled in the order of _devices; rebuild relies on the two sharing their
        // indexes.
        _listBox = DicomDeviceRow::buildList(_devices, QStringLiteral("deviceRows"), QStringLiteral("device"),
                                             DicomDeviceRow::listCallbacks(this), _rows);
        // The scroll area takes ownership of the box, which buildList returns without a parent.
        _listArea->setWidget(_listBox);
        addWidget(_listArea, 0, Qt::AlignHCenter);
    }

    if (_showSkipCheckbox) {
        auto* skipRow = new QWidget;
        auto* skipLayout = new QHBoxLayout(skipRow);
        skipLayout->setContentsMargins(10, 0, 10, 0);
        _skipCheckbox = new QCheckBox(skipText(), skipRow);
        _skipCheckbox->setObjectName(QStringLiteral("skip"));
        _skipCheckbox->setFont(Config::h6().font);
        _skipCheckbox->setChecked(false);
        _skipCheckbox->setCursor(Qt::PointingHandCursor);
        _skipCheckbox->setStyleSheet(
            QStringLiteral("QCheckBox { spacing: 12px; }"
                           "QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid %1; border-radius: 4px;"
                           " background: white; }"
                           "QCheckBox::indicator:checked { background: %1; }")
                .arg(Config::primaryColor().name()));
        skipLayout->addWidget(_skipCheckbox);
        skipLayout->addStretch(1);
        // clicked is not emitted by setChecked, so the setChecked in toggleSkip does not lead back
        // here.
        connect(_skipCheckbox, &QCheckBox::clicked, this, [this] { toggleSkip(); });
        auto* hoverable = new Hoverable(skipRow, [this] { toggleSkip(); }, body());
        hoverable->setObjectName(QStringLiteral("skipRow"));
        hoverable->setFixedSize(ListWidth, 45);
        addWidget(hoverable, 0, Qt::AlignHCenter);
    }
    addStretch();

    // The button's handler may run when the dialog is already gone; the QPointer is null then.
    QPointer<AnimatedDialog> d(&dialog);
    if (_initialIndex == -1) {
        _noSilentModeButton = addButton(noSilentModeText(), [d] {
            if (d)
                d->closeDialog();
        }, ButtonKind::Text);
        _noSilentModeButton->setObjectName(QStringLiteral("noSilentMode"));
    }
    if (_devices.isEmpty()) {
        // With no devices there is nothing to choose: the button gets an empty handler and is
        // disabled.
        _mainButton = addButton(QStringLiteral("Gerät auswählen"), {});
        _mainButton->setEnabled(false);
        // Appended to the present style sheet, since setStyleSheet replaces the whole text and
        // would drop the button's normal look.
        _mainButton->setStyleSheet(_mainButton->styleSheet()
                                   + QStringLiteral("QPushButton:disabled { background: #BDBDBD; color: white; }"));
    } else {
        _mainButton = addButton(resolveButtonText(_showSkipCheckbox, _initialIndex), [this] { _select(); });
    }
    _mainButton->setObjectName(QStringLiteral("select"));
    // Gives the rows their first colours and marks; it has to come after _rows is filled.
    rebuild();
}

QColor DicomDevicesDialog::_resolveContentBackgroundColor(int index) const
{
    return DicomDeviceRow::listBackground(index, _selectedIndex, _hoveredIndex);
}

void DicomDevicesDialog::rebuild()
{
    for (int i = 0; i < _rows.size(); ++i) {
        const QColor text = i == _selectedIndex ? QColor(Qt::white) : QColor(Qt::black);
        // useMark tests for the device's lock file, so each rebuild also brings the use marks up
        // to date, at the cost of one file test a row.
        _rows.at(i)->setLook(_resolveContentBackgroundColor(i), text, useMark(i, _devices.at(i)));
    }
}

void DicomDevicesDialog::clickRow(int index)
{
    if (index < 0 || index >= _devices.size())
        return;
    // The first click on a row selects it, the next one on the same row confirms it. As a row is
    // selected from the start, one click on that row is enough to report it.
    if (index != _selectedIndex) {
        _selectedIndex = index;
        rebuild();
        return;
    }
    _select();
}

void DicomDevicesDialog::setHoveredIndex(int index)
{
    // An unchanged index returns early, which spares a repaint and the lock file tests of rebuild.
    if (_hoveredIndex == index)
        return;
    _hoveredIndex = index;
    rebuild();
}

void DicomDevicesDialog::toggleSkip()
{
    _skipNextTime = !_skipNextTime;
    if (_skipCheckbox) {
        const QSignalBlocker block(_skipCheckbox);
        // A click on the box itself has already flipped it, one elsewhere in the row has not.
        // Setting it from _skipNextTime brings both cases to the same state, and the blocker keeps
        // this from sending signals.
        _skipCheckbox->setChecked(_skipNextTime);
    }
    if (_onSkipChanged) {
        const bool value = _skipNextTime;
        guarded("Reporting the skip checkbox", [this, value] { _onSkipChanged(value); });
    }
    rebuild();
}

void DicomDevicesDialog::_select()
{
    // Nothing to report once the dialog is closing (a second click during its exit).
    if (_devices.isEmpty() || !_dialog || _dialog->isClosing() || !_onSelect)
        return;
    const int index = _selectedIndex;
    // Index and callback are copied to locals, so the call does not depend on members of the
    // dialog while the opener's code runs.
    const std::function<void(int)> report = _onSelect;
    guarded("Reporting the chosen device", [&report, index] { report(index); });
}
