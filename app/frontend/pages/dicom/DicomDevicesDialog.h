#pragma once

#include "helpers/PelvaneDialog.h"

#include <QColor>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class AnimatedDialog;
class DicomDeviceRow;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

// The one chooser of a DICOM device: the device names as the opener fetched
// them (server order), a mark on every device a client watches at the moment,
// and the chosen device reported by its index in the list.
//
// The dialog never closes itself after a choice: `onSelect` gets the index
// and the opener closes the dialog (e.g. AnimatedDialog::closeTopmost()). The
// close button, "Silent Mode nicht benutzen" and a tap beside it close it
// without a choice. Openers show it with show(): sizeFade over 325 ms,
// dismissible by a tap beside it.
//
// `initialIndex` -1 is the silent-mode variant: the first device is
// preselected and "Silent Mode nicht benutzen" is offered.
class DicomDevicesDialog : public PelvaneDialog {
    Q_OBJECT
public:
    enum class UseMark { None, Mine, Other };

    DicomDevicesDialog(AnimatedDialog& dialog, const QString& title, bool showSkipCheckbox, const QStringList& devices,
                       std::function<void(int)> onSelect, std::function<void(bool)> onSkipChanged, int initialIndex,
                       QWidget* parent = nullptr);

    static QFuture<QVariant> show(QWidget* context, const QString& title, bool showSkipCheckbox,
                                  const QStringList& devices, std::function<void(int)> onSelect,
                                  std::function<void(bool)> onSkipChanged, int initialIndex);

    static constexpr int Width = 700;
    static constexpr int ListWidth = 400;
    static constexpr int RowHeight = 50;
    static constexpr int EmptyListHeight = 75;
    static constexpr int MaxListHeight = 375;
    static constexpr int Duration = 325;

    // 50 per device, 75 without any, at most 375.
    static int listHeight(int deviceCount);
    // listHeight + 290, + 60 with the skip checkbox.
    static int dialogHeight(int deviceCount, bool showSkipCheckbox);
    // The selection a dialog starts with: `initialIndex`, the first device for
    // -1, and the first device too for an index that names none.
    static int initialSelection(int initialIndex, int deviceCount);
    // "Gerät auswählen" with the skip checkbox or in the silent-mode variant, else "Gerät wechseln".
    static QString resolveButtonText(bool showSkipCheckbox, int initialIndex);

    static QString infoText();
    static QString emptyText() { return QStringLiteral("Keine Geräte gefunden"); }
    static QString skipText() { return QStringLiteral("Dialog beim nächsten mal überspringen"); }
    static QString noSilentModeText() { return QStringLiteral("Silent Mode nicht benutzen"); }
    static QString mineToolTip() { return QStringLiteral("Gerät wird vom aktuellen Client verwendet"); }
    static QString otherToolTip() { return QStringLiteral("Dieses Gerät ist aktuell in Benutzung"); }
    static QColor mineColor() { return QColor(0x4C, 0xAF, 0x50); }
    static QColor otherColor() { return QColor(0xFF, 0x57, 0x22); }
    static QColor hoverColor();
    static QColor oddRowColor();

    // `myDicomDevice` of the box "application" holds this index.
    static bool isMyDevice(int index);
    // The mark of a device now: none without a lock file (or for a name that
    // names no folder), else whether this client or another one watches it.
    static UseMark useMark(int index, const QString& deviceName);

    int selectedIndex() const { return _selectedIndex; }
    int hoveredIndex() const { return _hoveredIndex; }
    bool skipNextTime() const { return _skipNextTime; }
    QList<DicomDeviceRow*> rows() const { return _rows; }
    QPushButton* mainButton() const { return _mainButton; }
    QPushButton* noSilentModeButton() const { return _noSilentModeButton; }
    QCheckBox* skipCheckbox() const { return _skipCheckbox; }
    QLabel* emptyLabel() const { return _emptyLabel; }
    QScrollArea* listArea() const { return _listArea; }
    QWidget* listBox() const { return _listBox; }

    // Background of a row, first match wins: selected, under the mouse, even, odd.
    QColor _resolveContentBackgroundColor(int index) const;

    // A click on a row: selects it, or reports it when it is already selected.
    void clickRow(int index);
    void setHoveredIndex(int index);
    void toggleSkip();
    // Redraws selection, hover and the use marks, which are tested afresh.
    void rebuild();

private:
    void _select();

    QPointer<AnimatedDialog> _dialog;
    QStringList _devices;
    std::function<void(int)> _onSelect;
    std::function<void(bool)> _onSkipChanged;
    bool _showSkipCheckbox;
    int _initialIndex;
    int _selectedIndex;
    int _hoveredIndex = -1;
    bool _skipNextTime = false;
    QList<DicomDeviceRow*> _rows;
    QPushButton* _mainButton = nullptr;
    QPushButton* _noSilentModeButton = nullptr;
    QCheckBox* _skipCheckbox = nullptr;
    QLabel* _emptyLabel = nullptr;
    QScrollArea* _listArea = nullptr;
    QWidget* _listBox = nullptr;
};
