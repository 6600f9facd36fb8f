#pragma once

#include "platform/boxes/BoxKey.h"

#include <QVariant>

// One frame of a box file: a put (key and value) or a deletion of a key,
// with its place in the file.
class BoxFrame {
public:
    BoxKey key;
    QVariant value;
    bool deleted = false;
    qint64 offset = 0;
    quint32 length = 0;
};
