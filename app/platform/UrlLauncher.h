#pragma once

#include "platform/PluginRegistry.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUrl>

class UrlLauncher : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "UrlLauncherPlugin";

    // Whether the system can open the address: its opener is found, and a
    // "file:" address names a file that exists.
    virtual bool canLaunch(const QUrl& url) = 0;

    // Hands the address to the program the system has registered for it and
    // completes once it has been handed over: with an empty text, or with the
    // reason why it could not be.
    virtual QFuture<QString> open(const QUrl& url) = 0;

    // Starts the opening without waiting for it; false when it cannot launch.
    virtual bool launch(const QUrl& url) = 0;
};
