/*
 * Asks QStandardPaths at each call; the folder returned may not exist yet.
 */
#include "platform/qt/QtStandardPaths.h"

QString QtStandardPaths::applicationSupportDirectory() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString QtStandardPaths::temporaryDirectory() const
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}
