#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

// The right-click menu of a preview tile (width 320): "Für Import
// auswählen" with a green check mark, or "Von Auswahl entfernen" with a
// minus sign when the item is selected, and "Entfernen" with a red bin.
class ImportPreviewTileMenu : public QWidget {
    Q_OBJECT
public:
    ImportPreviewTileMenu(bool selected, std::function<void()> onToggleSelection, std::function<void()> onRemove,
                          QWidget* parent = nullptr);

    QPushButton* selectionEntry() const { return _selection; }
    QPushButton* removeEntry() const { return _remove; }

    static QString selectText() { return QStringLiteral("Für Import auswählen"); }
    static QString unselectText() { return QStringLiteral("Von Auswahl entfernen"); }
    static QString removeText() { return QStringLiteral("Entfernen"); }
    static constexpr int kWidth = 320;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* _selection = nullptr;
    QPushButton* _remove = nullptr;
};
