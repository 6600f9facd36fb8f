/*
 * Interface through which App asks a registered platform layer for its support and temporary
 * directories.
 */
#pragma once

#include "platform/PluginRegistry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class StandardPaths : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "StandardPathsPlugin";
    virtual QString applicationSupportDirectory() const = 0;
    virtual QString temporaryDirectory() const = 0;
};
