#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The rules of the two downscaling rows, so that the target height always
// stays below the threshold height. Plain functions, no widgets.
class DownscaleRule {
public:
    struct Heights {
        qint64 fromHeight;
        qint64 toHeight;
        bool operator==(const Heights&) const = default;
    };

    // The entries of "Downscaling ab".
    static QStringList fromEntries() { return {QStringLiteral("1080p"), QStringLiteral("1440p"), QStringLiteral("2160p")}; }

    // A choice in "Downscaling ab" (applied also when it is the shown value):
    // "1080p" sets the target to 720, "1440p" lowers a target of 1440 to
    // 1080, then the threshold becomes the chosen number. A text that is no
    // height ("abc", "p") changes nothing.
    static Heights chooseFrom(const Heights& current, const QString& choice);
    // A choice in "Downscaling zu": the target becomes the chosen number.
    static Heights chooseTo(const Heights& current, const QString& choice);

    // What "Downscaling zu" offers for a threshold: nothing for 1080 (the
    // row shows the fixed text "720p"), "720p" and "1080p" for 1440, all
    // three otherwise.
    static QStringList toEntries(qint64 fromHeight);
    // The fixed text of "Downscaling zu" while the threshold is 1080.
    static std::optional<QString> fixedToText(qint64 fromHeight);

    // "1080p" for 1080.
    static QString text(qint64 height) { return QString::number(height) + QLatin1Char('p'); }
    // 1080 for "1080p"; none for a text that is no height.
    static std::optional<qint64> height(const QString& choice);
};
