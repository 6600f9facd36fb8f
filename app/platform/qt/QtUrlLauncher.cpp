#include "platform/qt/QtUrlLauncher.h"

bool QtUrlLauncher::launch(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
