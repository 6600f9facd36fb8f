#pragma once

#include "platform/UrlLauncher.h"

#include <chrono>

// Opens addresses with the system's opener (ProcessRunner::openCommand()),
// run by the process runner with the address as its one argument, never
// through a shell.
//
// Without a desktop environment the opener runs the viewer itself and only
// ends when the viewer closes. So an opening counts as handed over when the
// opener exits with 0, or is still running after the grace time; a running
// opener is left alone (also when the client ends). Any other exit fails.
class QtUrlLauncher : public UrlLauncher {
public:
    explicit QtUrlLauncher(std::chrono::milliseconds handOverGrace = std::chrono::milliseconds(2000));

    bool canLaunch(const QUrl& url) override;
    QFuture<QString> open(const QUrl& url) override;
    bool launch(const QUrl& url) override;

    std::chrono::milliseconds handOverGrace() const { return _grace; }

private:
    std::chrono::milliseconds _grace;
};
