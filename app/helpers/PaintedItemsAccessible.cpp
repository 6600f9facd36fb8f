/*
 * Presents the items a widget paints itself as accessible children. registerClass() stores a
 * reader function per class name, and the factory binds it to a widget when Qt asks for that
 * widget's interface. The items are not cached: labels, rectangles and the count are read anew on
 * each query, so they follow the widget's present state. Only the ids of children already handed
 * out are kept, so that Qt meets the same child object again.
 */
#include "helpers/PaintedItemsAccessible.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// One painted item, alive while Qt's accessibility cache keeps it.
class PaintedItem : public QAccessibleInterface {
public:
    // The parent is remembered by its accessibility id, not by pointer, so a parent that has left
    // Qt's cache is found missing instead of being used after its end.
    PaintedItem(const PaintedItemsAccessible* parent, QWidget* owner, int index)
        : _owner(owner), _index(index), _parentId(QAccessible::uniqueId(const_cast<PaintedItemsAccessible*>(parent)))
    {
    }

    bool isValid() const override
    {
        // The list can shrink after the child was created: the child with index 3 becomes invalid
        // when only three items remain.
        const PaintedItemsAccessible* p = parentInterface();
        return !_owner.isNull() && p && _index < p->childCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _owner ? _owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::accessibleInterface(_parentId); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        // Only the name is answered; other kinds of text, and items no longer valid, give an empty
        // string.
        return t == QAccessible::Name && isValid() ? parentInterface()->item(_index).label : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = parentInterface()->item(_index).rect;
        // Accessibility expects screen coordinates, so the corner is mapped and the size stays as
        // it is.
        return QRect(_owner->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !_owner || !_owner->isVisible();
        return s;
    }

private:
    PaintedItemsAccessible* parentInterface() const
    {
        return static_cast<PaintedItemsAccessible*>(QAccessible::accessibleInterface(_parentId));
    }

    QPointer<QWidget> _owner;
    int _index;
    QAccessible::Id _parentId;
};

QHash<QString, std::function<QList<PaintedItemsAccessible::Item>(QWidget*)>>& readers()
{
    // A static inside the function is built at first use, so registering works however early it
    // happens.
    static QHash<QString, std::function<QList<PaintedItemsAccessible::Item>(QWidget*)>> r;
    return r;
}

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    const auto it = readers().constFind(className);
    // Null tells Qt that this factory does not serve the class.
    if (!widget || it == readers().constEnd())
        return nullptr;
    const auto read = *it;
    return new PaintedItemsAccessible(widget, [widget, read] { return read(widget); });
}

} // namespace

PaintedItemsAccessible::PaintedItemsAccessible(QWidget* widget, Items items)
    : QAccessibleWidget(widget), _items(std::move(items))
{
}

void PaintedItemsAccessible::registerClass(const char* className, std::function<QList<Item>(QWidget*)> items)
{
    const QString name = QLatin1String(className);
    // A second registration is ignored and the first reader stays.
    if (readers().contains(name))
        return;
    // Must be read before the insert, after which the table is never empty and the factory would
    // not be installed.
    const bool first = readers().isEmpty();
    readers().insert(name, std::move(items));
    if (first)
        QAccessible::installFactory(&factory);
}

PaintedItemsAccessible::Item PaintedItemsAccessible::item(int index) const
{
    const QList<Item> all = _items();
    // An index out of range gives an empty item, which also covers a list that shrank between two
    // calls.
    return index >= 0 && index < all.size() ? all[index] : Item{};
}

int PaintedItemsAccessible::childCount() const
{
    return int(_items().size());
}

QAccessibleInterface* PaintedItemsAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Id 0 marks a place whose child has not been created yet. Asking for child 2 first fills
    // places 0 to 2 with zeros.
    while (_children.size() <= index)
        _children.append(0);
    // Qt may have dropped the interface from its cache; the lookup then gives null and a new child
    // takes over the place.
    QAccessibleInterface* existing = _children[index] ? QAccessible::accessibleInterface(_children[index]) : nullptr;
    if (existing)
        return existing;
    auto* item = new PaintedItem(this, widget(), index);
    _children[index] = QAccessible::registerAccessibleInterface(item);
    return item;
}

int PaintedItemsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Finds only children that child() has created before; others give -1.
    for (int i = 0; i < _children.size(); ++i) {
        if (_children[i] && QAccessible::accessibleInterface(_children[i]) == child)
            return i;
    }
    return -1;
}

QAccessibleInterface* PaintedItemsAccessible::childAt(int x, int y) const
{
    const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
    const QList<Item> all = _items();
    // Where rectangles overlap, the item earlier in the list wins.
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].rect.contains(local))
            return child(i);
    }
    return nullptr;
}
