/*
 * Builds the mount paths from the environment variable, read anew at each call, or from the
 * default.
 */
#include "helpers/Volumes.h"

#include <QtGlobal>

QString Volumes::root()
{
    QString value = qEnvironmentVariable(environmentVariable);
    if (value.isEmpty())
        return QString::fromLatin1(defaultRoot);
    // Stopping at one character keeps "/" itself, which path() then joins without a second slash.
    while (value.size() > 1 && value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

QString Volumes::path(const QString& relative)
{
    const QString base = root();
    if (base == QLatin1String("/"))
        return base + relative;
    return base + QLatin1Char('/') + relative;
}

QString Volumes::share()
{
    return path(QString::fromLatin1(shareName));
}
