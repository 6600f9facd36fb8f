#pragma once

#include <QByteArray>
#include <QString>

// The client's packaged assets: the folder "assets" beside the program.
class Assets {
public:
    static QString dir();
    // Absolute path of a packaged file, e.g. path("images/image_not_found.jpg").
    static QString path(const QString& relative);
    // The packaged file's bytes; empty when it is missing.
    static QByteArray load(const QString& relative);
};
