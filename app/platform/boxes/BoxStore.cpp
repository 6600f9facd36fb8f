/*
 * Owns the open boxes of the process and the adapters they use. openBox creates and opens a box
 * and files it under its lower-case name; box and the shortcuts only look it up. The folder and
 * adapters should be set before the first openBox, since opening uses both.
 */
#include "platform/boxes/BoxStore.h"

#include "platform/boxes/Box.h"
#include "platform/boxes/BoxError.h"
#include "platform/boxes/PatientAdapter.h"

#include <QDir>

BoxStore& BoxStore::instance()
{
    static BoxStore store;
    return store;
}

Box* BoxStore::application() { return instance().box(QStringLiteral("application")); }
Box* BoxStore::videograbber() { return instance().box(QStringLiteral("videograbber")); }
Box* BoxStore::dashboard() { return instance().box(QStringLiteral("dashboard")); }
Box* BoxStore::patient() { return instance().box(QStringLiteral("patient")); }

BoxStore::~BoxStore()
{
    // Runs before the members are destroyed, so the registry whose address the boxes were given
    // outlives them.
    closeAll();
}

void BoxStore::setDirectory(const QString& directory)
{
    _directory = directory;
}

QString BoxStore::directory() const
{
    if (!_directory.isEmpty())
        return _directory;
    return QDir::current().filePath(QStringLiteral("data/temp"));
}

void BoxStore::registerAdapter(std::shared_ptr<BoxTypeAdapter> adapter)
{
    _adapters.add(std::move(adapter));
}

void BoxStore::registerDefaultAdapters()
{
    registerAdapter(std::make_shared<PatientAdapter>());
}

void BoxStore::clearAdapters()
{
    // Open boxes were given the address of this same registry, so it becomes empty for them too.
    _adapters.clear();
}

Box* BoxStore::openBox(const QString& name)
{
    // "Patient" and "patient" are one box.
    const QString lower = name.toLower();
    if (Box* open = _boxes.value(lower))
        return open;
    // The name becomes part of a file name, so separators and dot names that would lead to another
    // folder are refused.
    if (lower.isEmpty() || lower.contains(QLatin1Char('/')) || lower.contains(QLatin1Char('\\'))
        || lower.contains(QChar(0)) || lower == QStringLiteral(".") || lower == QStringLiteral(".."))
        throw BoxError(QStringLiteral("Invalid box name \"%1\"").arg(name));

    const QString dir = directory();
    if (!QDir().mkpath(dir))
        throw BoxError(QStringLiteral("Cannot create the box folder %1").arg(dir));

    // If open throws, the unique_ptr deletes the box and nothing is registered, so a later call
    // can try again.
    std::unique_ptr<Box> box(new Box(lower, QDir(dir).absolutePath(), &_adapters));
    box->open();
    Box* raw = box.release();
    _boxes.insert(lower, raw);
    return raw;
}

Box* BoxStore::box(const QString& name) const
{
    return _boxes.value(name.toLower());
}

void BoxStore::closeBox(const QString& name)
{
    // For a name that is not open, take yields a null pointer and delete does nothing.
    delete _boxes.take(name.toLower());
}

void BoxStore::closeAll()
{
    // The hash is emptied first so that box() cannot return a box that is being deleted.
    const auto boxes = _boxes;
    _boxes.clear();
    qDeleteAll(boxes);
}
