/*
 * Switches between two pages of a stacked layout according to the session's ready state. The
 * constructor builds the loading page and subscribes to the session, and _update then picks the
 * page on each change. The main layout is built on the first ready state and kept, so a session
 * that is lost and regained returns to the same widgets.
 */
#include "frontend/Home.h"

#include "backend/util/Session.h"
#include "frontend/HomeState.h"
#include "frontend/layout/ContentTransformer.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "helpers/PelvaneLoadingIndicator.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

Home::Home(QWidget* parent, LayoutBuilder layout, bool startWork)
    : QWidget(parent), _state(new HomeState(this)), _layout(std::move(layout))
{
    setObjectName(QStringLiteral("Home"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);

    _loadingPage = new QWidget(this);
    auto* centre = new QVBoxLayout(_loadingPage);
    _loading = new PelvaneLoadingIndicator(_loadingPage, 75);
    centre->addStretch();
    centre->addWidget(_loading, 0, Qt::AlignCenter);
    centre->addStretch();
    _stack->addWidget(_loadingPage);

    connect(&Session::instance(), &Session::sessionReadyChanged, this, &Home::_update);
    // The signal reports changes only, so a session that is already ready has to be read here.
    _update(Session::instance().sessionReady());
    if (startWork)
        start();
}

Home::~Home() = default;

bool Home::showsMainLayout() const { return _main && _stack->currentWidget() == _main; }

void Home::start()
{
    // This call merely queues the share test, so the session request below goes out before it.
    _state->ensureShareMountedAndExploitUtilities();
    Session::session(this);
}

void Home::_update(bool sessionReady)
{
    if (!sessionReady) {
        _stack->setCurrentWidget(_loadingPage);
        return;
    }
    if (!_main) {
        if (_layout) {
            _main = _layout(this);
        } else {
            // The row of the left bar, the content area and the right bar;
            // the side bars join it once they exist.
            _main = new QWidget(this);
            auto* row = new QHBoxLayout(_main);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            // The model is looked up from the parent; without one, a stretch fills the row in
            // place of the content.
            if (ContentTransformerModel* model = ContentTransformerModel::of(parentWidget()))
                row->addWidget(new ContentTransformer(model, _main), 1);
            else
                row->addStretch(1);
        }
        _stack->addWidget(_main);
    }
    _stack->setCurrentWidget(_main);
}
