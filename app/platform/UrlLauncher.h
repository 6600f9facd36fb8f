#pragma once

#include "platform/PluginRegistry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class UrlLauncher : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "UrlLauncherPlugin";
    // Opens a file or URL with the program the system has registered for it.
    virtual bool launch(const QUrl& url) = 0;
};
