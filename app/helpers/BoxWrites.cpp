/*
 * Wraps box writes so that a failure becomes a log entry, a notice and a result instead of an
 * exception. put, remove and add first build a text for the log, then check that the box is open,
 * then run the write through attempt; run goes straight to attempt. Both kinds of failure end in
 * report, which logs every one but starts a notice only when none is open. The notifier and the
 * last notice are kept in function-local statics shared by all callers.
 */
#include "helpers/BoxWrites.h"

#include "backend/util/Logger.h"
#include "frontend/AppWindow.h"
#include "helpers/NoticeDialog.h"
#include "platform/boxes/Box.h"

#include <exception>

namespace {
const Logger& log()
{
    static const Logger l{QStringLiteral("Boxes")};
    return l;
}

QFuture<QVariant> showNotice(const QString& title, const QString& text)
{
    return NoticeDialog::show(AppWindow::mainWindow(), title, text);
}

// Handed out by reference so that setNotifier and resetNotifier can replace the stored function in
// place.
BoxWrites::Notifier& notifier()
{
    static BoxWrites::Notifier n = showNotice;
    return n;
}

// The notice shown last; a new one waits until it is closed.
QFuture<QVariant>& openNotice()
{
    static QFuture<QVariant> f;
    return f;
}

QString keyText(const QVariant& key) { return key.toString(); }

void report(const QString& what, const QString& reason)
{
    log().severe(QStringLiteral("Could not store ") + what + QStringLiteral(": ") + reason);
    QFuture<QVariant>& shown = openNotice();
    // A default-constructed future is not valid, so the first failure gets through; a closed
    // notice counts as finished and lets the next one show.
    if (shown.isValid() && !shown.isFinished())
        return;
    // report runs inside the catch handlers of attempt, so an exception from the notifier would
    // escape into the calling UI code if it were not caught here.
    try {
        shown = notifier()(BoxWrites::noticeTitle(), BoxWrites::noticeText());
    } catch (const std::exception& e) {
        log().severe(QStringLiteral("Could not show the notice of a failed write: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log().severe(QStringLiteral("Could not show the notice of a failed write"));
    }
}

bool attempt(const QString& what, const std::function<void()>& writes)
{
    try {
        writes();
        return true;
    } catch (const std::exception& e) {
        report(what, QString::fromUtf8(e.what()));
    } catch (...) {
        report(what, QStringLiteral("unknown error"));
    }
    return false;
}

// Runs before requireBox, so it must cope with a null box: a put of key window_max then reads "put
// of key window_max in box (not open)".
QString describe(const Box* box, const QString& action, const QVariant& key)
{
    return action + QStringLiteral(" of key ") + keyText(key) + QStringLiteral(" in box ")
           + (box ? box->name() : QStringLiteral("(not open)"));
}

bool requireBox(const Box* box, const QString& what)
{
    if (box)
        return true;
    report(what, QStringLiteral("the box is not open"));
    return false;
}
} // namespace

bool BoxWrites::put(Box* box, const QVariant& key, const QVariant& value)
{
    const QString what = describe(box, QStringLiteral("put"), key);
    // The && keeps the lambda from running with a null box.
    return requireBox(box, what) && attempt(what, [&] { box->put(key, value); });
}

bool BoxWrites::remove(Box* box, const QVariant& key)
{
    const QString what = describe(box, QStringLiteral("removal"), key);
    return requireBox(box, what) && attempt(what, [&] { box->remove(key); });
}

std::optional<quint32> BoxWrites::add(Box* box, const QVariant& value)
{
    const QString what = QStringLiteral("new entry in box ") + (box ? box->name() : QStringLiteral("(not open)"));
    if (!requireBox(box, what))
        return std::nullopt;
    // Filled only when box->add returns, so a throw leaves it empty.
    std::optional<quint32> key;
    if (!attempt(what, [&] { key = box->add(value); }))
        return std::nullopt;
    return key;
}

// No box is checked here: `writes` must make sure itself that the boxes it uses are open. Writes
// done before the failing one are not undone.
bool BoxWrites::run(const QString& what, const std::function<void()>& writes) { return attempt(what, writes); }

// An empty function selects the default notice, since calling an empty std::function would throw.
void BoxWrites::setNotifier(Notifier n) { notifier() = n ? std::move(n) : Notifier(showNotice); }

void BoxWrites::resetNotifier()
{
    notifier() = showNotice;
    // Forgets a notice that may still be open, so the next failure shows one at once.
    openNotice() = QFuture<QVariant>();
}

QString BoxWrites::noticeTitle() { return QStringLiteral("Da ist etwas schief gelaufen!"); }

QString BoxWrites::noticeText()
{
    return QStringLiteral("Die lokalen Daten von Pelvane konnten nicht gespeichert werden. Bitte prüfen Sie, ob "
                          "auf dem Datenträger genügend Speicherplatz frei ist.");
}
