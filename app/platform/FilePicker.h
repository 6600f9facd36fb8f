/*
 * Interface to the platform's file and folder choosers; both calls hand the choice back as their
 * return value, not through a callback.
 */
#pragma once

#include "platform/PluginRegistry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class FilePicker : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "FilePickerPlugin";
    // Empty when the user cancels.
    virtual QStringList pickFiles(const QString& title, const QStringList& nameFilters, bool multiple) = 0;
    virtual QString pickFolder(const QString& title, const QString& startFolder) = 0;
};
