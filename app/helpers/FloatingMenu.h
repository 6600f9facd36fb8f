#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

// The right-click menu of the lists and grids: a list of entries (an icon in
// the primary colour, a gap of 15, the text) opened at the pointer over a
// layer that closes it on a click beside it. An entry can follow the pointer
// entering and leaving it (the previews of "Workdesk öffnen").
//
//   auto* menu = FloatingMenu::open(this, QCursor::pos(), {
//       {"check", "Auswählen", [menu] { ... }},
//   });
class FloatingMenu : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString icon; // Material name
        QString text;
        std::function<void()> onClick;
        std::function<void()> onEnter = {};
        std::function<void()> onLeave = {};
    };

    // Opens the menu over the window of `context` with its top left corner at
    // `globalPos` (moved inside the window when needed); nullptr without a window.
    static FloatingMenu* open(QWidget* context, const QPoint& globalPos, const QList<Entry>& entries,
                              int width = kWidth);
    // The open menu, if any (only one is open at a time).
    static FloatingMenu* current();
    static void closeCurrent();

    // Closes the menu (the layer goes at once).
    void closeMenu();
    bool isClosed() const { return _closed; }

    int entryCount() const { return static_cast<int>(_entries.size()); }
    QString entryText(int index) const;
    QWidget* entryWidget(int index) const;
    // Changes an entry while the menu is open (e.g. following the selection).
    void setEntry(int index, const QString& icon, const QString& text);
    // What a click on the entry does (tests click through this too).
    void activate(int index);

    static constexpr int kWidth = 320;
    static constexpr int kEntryHeight = 48;
    static constexpr int kIconGap = 15;

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FloatingMenu(QWidget* layer, const QList<Entry>& entries, int width);

    QList<Entry> _entries;
    QList<QWidget*> _rows;
    QList<QLabel*> _icons;
    QList<QLabel*> _texts;
    QPointer<QWidget> _layer;
    bool _closed = false;
};
