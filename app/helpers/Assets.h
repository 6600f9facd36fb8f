#pragma once

#include <QByteArray>
#include <QString>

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
};
