#pragma once

#include <QString>

// What becomes of a GDT file name typed into "Import Datei" or "Export
// Datei". The import and export files always lie in the chosen exchange
// folder, so a name is a plain file name: no "/", "\" or NUL, not "." or
// "..", ending in ".gdt" in any letter case.
class GDTFileNameRule {
public:
    enum class Outcome {
        PutBack,       // empty: the stored name goes back into the field, no message
        Store,         // taken as typed
        NoGdtEnding,   // refused with the warning; the stored name goes back
        NamesAFolder,  // refused with the warning about folders; the stored name goes back
    };

    static Outcome judge(const QString& text);
    static bool isPlainName(const QString& text);
};
