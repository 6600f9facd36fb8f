#pragma once

#include <QString>

#include <optional>

// The quality marker of an outside conversion program: an empty file named
// by the quality in percent followed by "%.setting" (e.g. "50%.setting") in
// the program's folder, the only way the quality reaches the program. At most
// one marker lies in the folder: a write first deletes every ".setting" file.
//
//   QualityMarker marker(QDir::current().absoluteFilePath("assets/utilities/tarvex"));
//   const QualityMarker::Reading r = marker.read(); // writes 50 when none is there
class QualityMarker {
public:
    static constexpr int kDefaultPercent = 50;
    static constexpr int kMinPercent = 30;
    static constexpr int kMaxPercent = 100;
    static constexpr int kStep = 5;

    struct Reading {
        // The percent the marker names; none when the first marker names no
        // number (the slider stays at the default and nothing is written).
        std::optional<int> percent;
        // Whether the default marker was written because there was none.
        bool wroteDefault = false;
        bool ok = true; // false when the folder or the default could not be made
    };

    explicit QualityMarker(QString folder);

    const QString& folder() const { return _folder; }

    // Creates the folder when missing; takes the first ".setting" file by name
    // (letter case counts) and the first run of ASCII digits directly before
    // "%.setting" in its name. No marker at all: writes the default.
    Reading read() const;
    // Deletes every ".setting" file of the folder, then creates "<percent>%.setting".
    bool write(int percent, QString* error = nullptr) const;

    // The percent a file name names, e.g. 70 for "70%.setting".
    static std::optional<int> percentFromName(const QString& fileName);
    // The percent shown for a marker: within 30 .. 100.
    static int shownPercent(int percent);
    static QString fileName(int percent) { return QString::number(percent) + QStringLiteral("%.setting"); }

private:
    QString _folder;
};
