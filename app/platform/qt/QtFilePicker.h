/*
 * Picks files or a folder through QFileDialog; the parent widget is not owned and must outlive the
 * picker.
 */
#pragma once

#include "platform/FilePicker.h"

#include <QFileDialog>

class QtFilePicker : public FilePicker {
public:
    explicit QtFilePicker(QWidget* parent) : _parent(parent) {}
    QStringList pickFiles(const QString& title, const QStringList& nameFilters, bool multiple) override;
    QString pickFolder(const QString& title, const QString& startFolder) override;

private:
    QWidget* _parent;
};
