#pragma once

#include <QString>

// How the import form names its records and tells their kind, without
// widgets: the item name of a file, its extension (picked files keep the
// case they were written in, files found in a folder are lower-cased), and
// which files are DICOM.
class ImportNameRule {
public:
    // Blanks removed, "ä", "ü", "ö" written "ae", "ue", "oe"; a name with a
    // "." becomes the part after its last backslash and before its last ".".
    // A name that would come out empty (".DS_Store", a backslash after the
    // last ".") is the text after the last backslash with its dots turned
    // into "_" ("_DS_Store"); when even that is empty, the whole text with
    // dots and backslashes turned into "_".
    static QString getPureFileName(const QString& fileName);

    // A picked file: the part after the last "." exactly as written, the
    // whole name when it has none ("README").
    static QString pickedExtension(const QString& fileName);
    // A file found in a folder: the last path segment's extension without
    // its dot, lower-cased; empty when there is none (a name that starts
    // with its only "." has none).
    static QString getExtensionFromName(const QString& path);

    // A picked file is DICOM when its extension, lower-cased, is "dcm".
    static bool isPickedDicom(const QString& fileName);
    // A found file is DICOM when its path, lower-cased, ends with "dcm"
    // ("scan_dcm" too).
    static bool isFoundDicom(const QString& path);

    // The last path segment ("/" separated).
    static QString baseName(const QString& path);
};
