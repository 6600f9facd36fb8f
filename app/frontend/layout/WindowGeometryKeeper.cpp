#include "frontend/layout/WindowGeometryKeeper.h"

#include "backend/util/LogAppender.h"
#include "backend/util/Logger.h"
#include "helpers/BoxWrites.h"
#include "platform/WindowManager.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <exception>

namespace {
const Logger& log()
{
    static const Logger l{QStringLiteral("WindowGeometryKeeper")};
    return l;
}

// The closing work runs inside the window's close event: one step that
// fails is logged and the next still runs, and nothing throws out of the
// event handler.
void closingStep(const QString& what, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        log().severe(QStringLiteral("Closing: ") + what + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log().severe(QStringLiteral("Closing: ") + what + QStringLiteral(" failed"));
    }
}

std::vector<std::function<void()>>& hooks()
{
    static std::vector<std::function<void()>> h;
    return h;
}

Box* applicationBox() { return BoxStore::instance().box(QStringLiteral("application")); }

double stored(const char* key, double fallback)
{
    Box* box = applicationBox();
    if (!box)
        return fallback;
    const QVariant v = box->get(QString::fromLatin1(key));
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && v.isValid() && !v.isNull() ? d : fallback;
}
} // namespace

WindowGeometryKeeper::WindowGeometryKeeper(WindowManager* windowManager, QObject* parent)
    : QObject(parent), _wm(windowManager),
      _lastOffset(stored("window_dx", 0.0), stored("window_dy", 0.0)),
      _lastSize(stored("window_px", 1420.0), stored("window_py", 720.0))
{
    if (_wm)
        connect(_wm, &WindowManager::windowEvent, this, &WindowGeometryKeeper::onWindowEvent);
}

void WindowGeometryKeeper::addCloseHook(std::function<void()> hook) { hooks().push_back(std::move(hook)); }

void WindowGeometryKeeper::clearCloseHooks() { hooks().clear(); }

void WindowGeometryKeeper::onWindowEvent(const QString& name)
{
    if (name == QLatin1String("moved") || name == QLatin1String("resized")) {
        // A maximised window reports its normal geometry, so the next start
        // restores to the size the user had chosen.
        const QRect r = _wm->getBounds();
        if (r.isValid()) {
            _lastOffset = r.topLeft();
            _lastSize = r.size();
        }
    } else if (name == QLatin1String("maximize")) {
        saveMaximize(true);
    } else if (name == QLatin1String("unmaximize")) {
        saveMaximize(false);
    } else if (name == QLatin1String("close")) {
        // A copy: a hook that adds or removes hooks does not disturb the loop.
        const auto closeHooks = hooks();
        for (const auto& hook : closeHooks)
            closingStep(QStringLiteral("a close hook"), hook);
        closingStep(QStringLiteral("storing the window geometry"), [this] { saveOffsetAndSize(); });
        closingStep(QStringLiteral("the exit banner"), [] { exitLogging(); });
    }
}

void WindowGeometryKeeper::saveOffsetAndSize()
{
    Box* box = applicationBox();
    if (!box)
        return;
    // On failure the window closes regardless; the next start uses the
    // older values.
    BoxWrites::run(QStringLiteral("the window position and size in box application"), [&] {
        box->put(QStringLiteral("window_dx"), _lastOffset.x());
        box->put(QStringLiteral("window_dy"), _lastOffset.y());
        box->put(QStringLiteral("window_px"), _lastSize.width());
        box->put(QStringLiteral("window_py"), _lastSize.height());
    });
}

void WindowGeometryKeeper::saveMaximize(bool maximized)
{
    if (Box* box = applicationBox())
        BoxWrites::put(box, QStringLiteral("window_max"), maximized);
}
