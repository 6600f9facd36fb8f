/*
 * Gives the application's data folder and the temporary folder through QStandardPaths.
 */
#pragma once

#include "platform/StandardPaths.h"

#include <QStandardPaths>

class QtStandardPaths : public StandardPaths {
public:
    QString applicationSupportDirectory() const override;
    QString temporaryDirectory() const override;
};
