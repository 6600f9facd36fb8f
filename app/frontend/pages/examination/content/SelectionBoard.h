#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

// The floating bar of a grid while files are selected: the count in a badge
// and "Workdesk" (visible files) or "Wiederherstellen" (deleted files only),
// then "Alles weg", which empties the selection. As wide as its content; its
// shadow is painted (the owner leaves room for it: kShadowMargin).
class SelectionBoard : public QFrame {
    Q_OBJECT
public:
    SelectionBoard(int count, bool onlyDeleted, std::function<void()> onOpenWorkdesk,
                   std::function<void()> onRestore, QWidget* parent = nullptr);

    int count() const { return _count; }
    bool onlyDeleted() const { return _onlyDeleted; }
    QLabel* badge() const { return _badge; }
    // "Wiederherstellen" or "Workdesk".
    QPushButton* actionButton() const { return _action; }
    QPushButton* clearButton() const { return _clear; }

    static constexpr int kShadowMargin = 25;
    static constexpr int kLeft = 15;
    static constexpr int kBottom = 15;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
    bool _onlyDeleted;
    QLabel* _badge = nullptr;
    QPushButton* _action = nullptr;
    QPushButton* _clear = nullptr;
};
