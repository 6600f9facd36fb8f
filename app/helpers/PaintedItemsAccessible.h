#pragma once

#include <QAccessibleWidget>
#include <QRect>
#include <QString>

#include <functional>

// Accessibility for a widget that paints its own items (an icon bar, a row of
// painted buttons): each item is a child with its label and its place, so
// screen readers and accessibility tools can name and reach it. The widget
// hands in how many items it has and each one's label and rectangle.
class PaintedItemsAccessible : public QAccessibleWidget {
public:
    struct Item {
        QString label;
        QRect rect; // in the widget's coordinates
    };
    using Items = std::function<QList<Item>()>;

    PaintedItemsAccessible(QWidget* widget, Items items);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // Installs the factory that gives `className` widgets this interface;
    // `items` reads a widget's items. Once per class.
    static void registerClass(const char* className, std::function<QList<Item>(QWidget*)> items);

    Item item(int index) const;
    QWidget* owner() const { return widget(); }

private:
    Items _items;
    mutable QList<QAccessible::Id> _children;
};
