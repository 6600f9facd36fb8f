/*
 * Shows Qt's file and folder dialogs and waits for the choice; a cancelled one gives an empty list
 * or string.
 */
#include "platform/qt/QtFilePicker.h"

QStringList QtFilePicker::pickFiles(const QString& title, const QStringList& nameFilters, bool multiple)
{
    const QString filter = nameFilters.join(QStringLiteral(";;"));
    if (multiple)
        return QFileDialog::getOpenFileNames(_parent, title, QString(), filter);
    const QString one = QFileDialog::getOpenFileName(_parent, title, QString(), filter);
    // Otherwise cancelling would give a list holding one empty string.
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString QtFilePicker::pickFolder(const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(_parent, title, startFolder);
}
