/*
 * Builds the two side bars through registered factories and forwards slide, reset and reload calls
 * to the bar states attached to the keys. The model travels down the widget tree as a dynamic
 * property: provideTo stores it on a root, and of() walks up the parents to find it. Listeners
 * hear of slides and reloads even when no bar is attached.
 */
#include "frontend/layout/SidebarTransformerModel.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* kProperty = "pelvaneSidebarTransformerModel";
}

SidebarTransformerModel::SidebarTransformerModel(QObject* parent) : QObject(parent) {}

QWidget* SidebarTransformerModel::_leftbar()
{
    return _leftFactory ? _leftFactory(leftBarKey, kBarDurationMs, kBarDurationMs) : nullptr;
}

QWidget* SidebarTransformerModel::_rightbar()
{
    return _rightFactory ? _rightFactory(rightBarKey, kBarDurationMs, kBarDurationMs) : nullptr;
}

void SidebarTransformerModel::animateForward()
{
    if (LeftSidebarState* left = leftBarKey.state())
        left->animateForward();
    if (SidebarState* right = rightBarKey.state())
        right->animateForward();
    emit changed();
}

void SidebarTransformerModel::animateBackward()
{
    if (LeftSidebarState* left = leftBarKey.state())
        left->animateBackward();
    if (SidebarState* right = rightBarKey.state())
        right->animateBackward();
    emit changed();
}

void SidebarTransformerModel::resetIndex()
{
    if (LeftSidebarState* left = leftBarKey.state())
        left->resetIndex();
}

void SidebarTransformerModel::reloadItems()
{
    if (LeftSidebarState* left = leftBarKey.state())
        left->reloadItems();
    emit changed();
}

void SidebarTransformerModel::provideTo(QWidget* root)
{
    // The QPointer turns null when the model is destroyed, so a later lookup gets nullptr and no
    // dangling address.
    if (root)
        root->setProperty(kProperty, QVariant::fromValue(QPointer<QObject>(this)));
}

SidebarTransformerModel* SidebarTransformerModel::of(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant v = w->property(kProperty);
        // The nearest widget with the property ends the search, even if its model is gone;
        // ancestors further up are not tried.
        if (v.isValid())
            return qobject_cast<SidebarTransformerModel*>(v.value<QPointer<QObject>>().data());
    }
    return nullptr;
}
