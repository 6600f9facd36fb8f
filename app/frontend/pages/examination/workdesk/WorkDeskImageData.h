#pragma once

#include <QByteArray>
#include <QString>

// One image known to the desk. `id` and `number` are both the file's position
// in the selection when the desk opened, so a file the desk cannot show still
// uses up its number and the images after it keep their places.
struct WorkDeskImageData {
    int id = 0;
    int number = 0;
    // The encoded picture: the container's preview when it has one (DICOM),
    // else its bytes. Shared with the loader's cache; only read.
    QByteArray bytes;
    // The container's extension, without the dot.
    QString extension;
};
