#pragma once

#include <QByteArray>
#include <QString>

class QPixmap;

// The client's packaged assets: the folder "assets" beside the program, and
// for what the build makes (the tools the client copies into its working
// directory) the folder "bundle" beside it, which the build fills.
class Assets {
public:
    static QString dir();
    // The build's own assets, e.g. bundleDir() + "/utilities/xjvtool/Xjvtool".
    static QString bundleDir();
    // Absolute path of a packaged file, e.g. path("images/image_not_found.jpg");
    // a file that is not in dir() is looked for in bundleDir().
    static QString path(const QString& relative);
    // The packaged file's bytes; empty when it is missing. A leading
    // "assets/" is dropped (the names of the start-up copies carry it).
    static QByteArray load(const QString& relative);
    // A packaged PNG picture; null when it is missing or unreadable. Read
    // by Qt's own PNG reader alone: a reader left to guess the format first
    // loads every image format plugin of the system to ask it.
    static QPixmap pngPixmap(const QString& relative);
};
