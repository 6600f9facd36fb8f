#pragma once

#include <QFuture>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class Box;

// Box writes and removals made by UI code: slots, timers and event handlers.
// A failed write (a full disk, a box file that went away) never throws out
// of them: it is logged at SEVERE with the box, the key and the reason, and
// the user gets one German notice; the caller learns of it from the result
// and goes on. The in-memory value stays as it was before the failed call.
//
//   if (!BoxWrites::put(BoxStore::application(), QStringLiteral("window_max"), true))
//       return; // logged and shown
class BoxWrites {
public:
    static bool put(Box* box, const QVariant& key, const QVariant& value);
    static bool remove(Box* box, const QVariant& key);
    // The key the value was stored under, or nothing when it was not stored.
    static std::optional<quint32> add(Box* box, const QVariant& value);

    // Several writes that belong together (e.g. the four window values):
    // they stop at the first failure, which is logged and shown once.
    // `what` names them in the log.
    static bool run(const QString& what, const std::function<void()>& writes);

    // Shows the notice of a failed write. By default a NoticeDialog over the
    // main window; tests put their own. While one notice is still open,
    // further failures are only logged.
    using Notifier = std::function<QFuture<QVariant>(const QString& title, const QString& text)>;
    static void setNotifier(Notifier notifier);
    static void resetNotifier();

    static QString noticeTitle();
    static QString noticeText();
};
