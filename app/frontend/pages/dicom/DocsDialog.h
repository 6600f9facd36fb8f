#pragma once

#include "helpers/PelvaneDialog.h"

#include <QColor>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class AnimatedDialog;
class DicomDeviceRow;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// The chooser of the treating doctor of the worklist card: the doctors the
// server knows ("Titel^Vorname^Nachname", shown with blanks), and a new
// doctor added on the server and taken at once.
//
// The dialog never closes itself after a choice: `onSelect` gets the doctor
// text and the opener closes it. A "^", "\" or "=" in a field would split
// the doctor text on the server's side: the add button stays off while one
// is typed, with a hint.
class DocsDialog : public PelvaneDialog {
    Q_OBJECT
public:
    DocsDialog(AnimatedDialog& dialog, QStringList docs, std::function<void(const QString&)> onSelect,
               QWidget* parent = nullptr);

    static QFuture<QVariant> show(QWidget* context, const QStringList& docs,
                                  std::function<void(const QString&)> onSelect);

    static constexpr int Width = 700;
    static constexpr int ListWidth = 400;
    static constexpr int RowHeight = 50;
    static constexpr int MaxListHeight = 375;
    static constexpr int Duration = 325;

    // 50 per doctor, 75 without any, at most 375; the dialog adds 325.
    static int listHeight(int count);
    static int dialogHeight(int count);
    // The doctor text as shown: every "^" a blank.
    static QString shownText(const QString& doc);
    // title + "^" + first + "^" + last, as typed.
    static QString doctorText(const QString& title, const QString& first, const QString& last);
    // Both names hold a character and no field holds "^", "\" or "=".
    static bool canAdd(const QString& title, const QString& first, const QString& last);
    static bool hasSeparator(const QString& text);

    static QString titleText() { return QStringLiteral("Behandelnden Arzt auswählen"); }
    static QString emptyText() { return QStringLiteral("Keine Ärzte vorhanden"); }
    static QString addText() { return QStringLiteral("Neuen Arzt hinzufügen"); }
    static QString chooseText() { return QStringLiteral("Arzt auswählen"); }
    static QString separatorHint() { return QStringLiteral("Die Zeichen ^, \\ und = sind nicht erlaubt."); }
    static QColor hoverColor();
    static QColor oddRowColor();

    const QStringList& docs() const { return _docs; }
    int selectedIndex() const { return _selectedIndex; }
    int hoveredIndex() const { return _hoveredIndex; }
    bool isButtonEnabled() const { return _isButtonEnabled; }
    QList<DicomDeviceRow*> rows() const { return _rows; }
    QLineEdit* titleField() const { return _title; }
    QLineEdit* firstNameField() const { return _first; }
    QLineEdit* lastNameField() const { return _last; }
    QPushButton* addButton() const { return _add; }
    QPushButton* chooseButton() const { return _choose; }
    QLabel* emptyLabel() const { return _emptyLabel; }
    QLabel* hintLabel() const { return _hint; }
    QScrollArea* listArea() const { return _listArea; }

    QColor _resolveContentBackgroundColor(int index) const;
    void clickRow(int index);
    void setHoveredIndex(int index);
    void updateButtonState();
    // "Neuen Arzt hinzufügen": addDoc, then the new doctor is chosen.
    QFuture<bool> addDoctor();

private:
    void _buildRows();
    void _rebuild();
    void _report(const QString& doc);

    QPointer<AnimatedDialog> _dialog;
    QStringList _docs;
    std::function<void(const QString&)> _onSelect;
    int _selectedIndex = -1;
    int _hoveredIndex = -1;
    bool _isButtonEnabled = false;
    QList<DicomDeviceRow*> _rows;
    QWidget* _listBox = nullptr;
    QScrollArea* _listArea = nullptr;
    QLabel* _emptyLabel = nullptr;
    QLineEdit* _title = nullptr;
    QLineEdit* _first = nullptr;
    QLineEdit* _last = nullptr;
    QLabel* _hint = nullptr;
    QPushButton* _add = nullptr;
    QPushButton* _choose = nullptr;
};
