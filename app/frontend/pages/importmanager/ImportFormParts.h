#pragma once

#include "helpers/Config.h"

#include <QString>

#include <functional>

class PelvaneSwitch;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The building blocks of the import form and the scanner panel: white
// cards, section headers, labels in plain text, switch rows with their
// explaining line, and the form's buttons.
class ImportFormParts {
public:
    // A white card with rounded corners; its layout holds the rows.
    static QWidget* card(QVBoxLayout*& layout);
    // A section header above a card ("Untersuchung", "Bilddaten", "Import").
    static QLabel* header(const QString& text);
    static QLabel* label(const QString& text, const TextStyle& style);
    // The switch, the title beside it and the explaining line below the title.
    static QWidget* switchRow(const QString& title, const QString& line, bool value,
                              std::function<void(bool)> onChanged, PelvaneSwitch** toggle = nullptr);
    // "Kategorie übergreifend": whether every file gets the same category,
    // on where `sameCategory` is not given; a change goes to `onChanged`
    // (if given).
    static QWidget* sameCategoryRow(const std::function<bool()>& sameCategory, std::function<void(bool)> onChanged,
                                    PelvaneSwitch** toggle);
    // Sets a row's switch (if any) without reporting the change.
    static void setQuietly(PelvaneSwitch* toggle, bool on);
    // A label on the left and a control on the right.
    static QWidget* row(const QString& label, QWidget* control);
    // A filled button in the brand colour.
    static QPushButton* button(const QString& text, const QString& icon = QString());
    // "1.23 MB" for a byte count.
    static QString megabytes(qint64 bytes);
};
