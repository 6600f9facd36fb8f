#pragma once

#include "platform/UrlLauncher.h"

#include <QDesktopServices>

class QtUrlLauncher : public UrlLauncher {
public:
    bool launch(const QUrl& url) override;
};
