#include "frontend/pages/dashboard/Dashboard.h"

#include "backend/util/Logger.h"
#include "frontend/layout/SidebarMoveRule.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxError.h"
#include "platform/boxes/BoxStore.h"

#include <exception>

int Dashboard::_active = 0;

namespace {

const QString kCurrentContent = QStringLiteral("current_content");

// Box writes of the page: a failure is logged and never leaves the event handler.
template <typename Write>
void writeApplicationBox(Write write)
{
    Box* app = BoxStore::application();
    if (!app)
        return;
    try {
        write(*app);
    } catch (const BoxError& e) {
        Logger(QStringLiteral("Dashboard")).shout(QStringLiteral("Cannot write current_content: ") + e.message());
    } catch (const std::exception& e) {
        Logger(QStringLiteral("Dashboard")).shout(QStringLiteral("Cannot write current_content: ")
                                                  + QString::fromUtf8(e.what()));
    }
}

} // namespace

Dashboard::Dashboard(QWidget* parent) : QWidget(parent) {}

Dashboard::~Dashboard()
{
    _end();
}

void Dashboard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_started)
        _start();
}

void Dashboard::_start()
{
    _started = true;
    ++_active;
    writeApplicationBox([](Box& app) { app.put(kCurrentContent, SidebarMoveRule::dashboardContent()); });
}

void Dashboard::_end()
{
    if (!_started)
        return;
    _started = false;
    // A dashboard that replaced this one is shown already: the key stays.
    if (--_active > 0)
        return;
    // A module page that put its own name meanwhile keeps it.
    writeApplicationBox([](Box& app) {
        if (app.get(kCurrentContent).toString() == SidebarMoveRule::dashboardContent())
            app.remove(kCurrentContent);
    });
}
