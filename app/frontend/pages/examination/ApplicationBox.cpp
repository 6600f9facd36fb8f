/*
 * Looks the box up anew at each call, so while it is not open a read gives an invalid value or
 * false and a removal does nothing.
 */
#include "frontend/pages/examination/ApplicationBox.h"

#include "helpers/BoxWrites.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

QVariant ApplicationBox::value(const QString& key)
{
    Box* app = BoxStore::application();
    return app ? app->get(key) : QVariant();
}

bool ApplicationBox::has(const QString& key)
{
    Box* app = BoxStore::application();
    return app && app->containsKey(key);
}

void ApplicationBox::remove(const QString& key)
{
    if (has(key))
        BoxWrites::remove(BoxStore::application(), key);
}

bool ApplicationBox::flag(const QString& key)
{
    // toBool() converts, so a stored number 1 counts too.
    const QVariant v = value(key);
    return v.isValid() && !v.isNull() && v.toBool();
}
