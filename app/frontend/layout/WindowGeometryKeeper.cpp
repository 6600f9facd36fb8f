#include "frontend/layout/WindowGeometryKeeper.h"

#include "backend/util/LogAppender.h"
#include "platform/WindowManager.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

namespace {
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
        for (const auto& hook : hooks())
            hook();
        saveOffsetAndSize();
        exitLogging();
    }
}

void WindowGeometryKeeper::saveOffsetAndSize()
{
    Box* box = applicationBox();
    if (!box)
        return;
    try {
        box->put(QStringLiteral("window_dx"), _lastOffset.x());
        box->put(QStringLiteral("window_dy"), _lastOffset.y());
        box->put(QStringLiteral("window_px"), _lastSize.width());
        box->put(QStringLiteral("window_py"), _lastSize.height());
    } catch (const std::exception&) {
        // The window closes regardless; the next start uses the older values.
    }
}

void WindowGeometryKeeper::saveMaximize(bool maximized)
{
    if (Box* box = applicationBox()) {
        try {
            box->put(QStringLiteral("window_max"), maximized);
        } catch (const std::exception&) {
        }
    }
}
