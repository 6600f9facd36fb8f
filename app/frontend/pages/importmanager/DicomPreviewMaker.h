#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <optional>

// The preview picture of a DICOM file for the import form, made by Tarvex
// (ImageFormatter::callTarvex) from a copy in the work folder "data/tarvex".
//
// Every copy gets a name of its own (the item name, the time and a running
// number), so two runs, or one name found in two sub-folders, never share a
// copy or a preview. The copy and the preview are removed once the preview
// is read (or the conversion failed): the work folder keeps no patient data.
class DicomPreviewMaker {
public:
    // The preview's bytes, or none (logged) when Tarvex gives nothing.
    static QFuture<std::optional<QByteArray>> make(const QString& name, const QByteArray& dicomBytes);

    // "data/tarvex" under the working directory.
    static QString workFolder();
    // A stem for a new copy in `folder`: no copy, JPEG or GIF of that stem
    // is there yet.
    static QString uniqueStem(const QString& folder, const QString& name);
};
