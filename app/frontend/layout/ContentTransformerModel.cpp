/*
 * Holds the page currently shown and swaps it on request, moving the side bars first and then
 * emitting contentChanged so that a view can fetch the new page. The first page may come from a
 * factory that content() runs on first use. Widgets find the model through a property set on one
 * of their ancestors.
 */
#include "frontend/layout/ContentTransformerModel.h"

#include "backend/util/Logger.h"
#include "frontend/layout/SidebarMoveRule.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

namespace {
constexpr const char* kProperty = "pelvaneContentTransformerModel";
}

ContentTransformerModel::ContentTransformerModel(QObject* parent)
    : ContentTransformerModel(new Dashboard, parent)
{
}

ContentTransformerModel::ContentTransformerModel(QWidget* firstPage, QObject* parent)
    : QObject(parent), _content(firstPage)
{
}

ContentTransformerModel::ContentTransformerModel(PageFactory firstPage, QObject* parent)
    : QObject(parent), _firstPage(std::move(firstPage))
{
}

QWidget* ContentTransformerModel::content() const
{
    if (_firstPage) {
        // The factory is cleared before it runs, so it is called at most once, even if building
        // the page asks for content() again.
        const PageFactory make = std::move(_firstPage);
        _firstPage = nullptr;
        _content = make();
    }
    return _content;
}

ContentTransformerModel::~ContentTransformerModel()
{
    // The QPointer is null if the page was already deleted elsewhere, and deleting null does
    // nothing.
    delete _content.data();
}

QVariant ContentTransformerModel::currentContent()
{
    Box* app = BoxStore::application();
    if (!app)
        return {};
    return app->get(QStringLiteral("current_content"));
}

void ContentTransformerModel::changeContent(QWidget* page, QWidget* context, bool explicitKeepSidebars)
{
    if (!page) {
        Logger(QStringLiteral("ContentTransformer")).warning(QStringLiteral("changeContent without a page ignored"));
        return;
    }
    switch (SidebarMoveRule::moveFor(currentContent(), explicitKeepSidebars)) {
    case SidebarMoveRule::Move::SlideIn:
        if (SidebarTransformerModel* sidebars = SidebarTransformerModel::of(context))
            sidebars->animateForward();
        break;
    case SidebarMoveRule::Move::SlideOut:
        if (SidebarTransformerModel* sidebars = SidebarTransformerModel::of(context))
            sidebars->animateBackward();
        break;
    case SidebarMoveRule::Move::Stay:
        break;
    }
    // A first page not made yet never will be.
    _firstPage = nullptr;
    // The old page is deleted from the event loop, so a handler of that page may itself request
    // the change and still return normally.
    QPointer<QWidget> old = _content;
    _content = page;
    if (old && old != page) {
        old->hide();
        old->deleteLater();
    }
    emit contentChanged();
}

void ContentTransformerModel::provideTo(QWidget* root)
{
    if (root)
        root->setProperty(kProperty, QVariant::fromValue(QPointer<QObject>(this)));
}

ContentTransformerModel* ContentTransformerModel::of(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant v = w->property(kProperty);
        // The nearest ancestor with the property decides: if its model is gone, the result is null
        // and the search goes no higher.
        if (v.isValid())
            return qobject_cast<ContentTransformerModel*>(v.value<QPointer<QObject>>().data());
    }
    return nullptr;
}
