#pragma once

#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>
#include <QVector>

#include <optional>
#include <stdexcept>
#include <utility>

// How a text that does not fit its space ends: cut at the edge ("clip"),
// cut with "…" ("ellipsis"), faded out at the edge ("fade"), or drawn beyond
// its space ("visible").
enum class TextOverflow { clip, ellipsis, fade, visible };

// A text style of the screens: font, colour and, where the style has one,
// how an overlong text ends.
struct TextStyle {
    QFont font;
    QColor color;
    std::optional<TextOverflow> overflow;

    // The text as it is shown on one line `width` pixels wide: cut with
    // "…" for an ellipsis, unchanged otherwise (the clip, the fade and
    // drawing beyond are up to the painter).
    QString shownText(const QString& text, qreal width) const;
};

// The named options of the text styles; any subset, e.g.
//
//   Config::p({.textColor = Qt::white, .overflow = TextOverflow::ellipsis})
struct TextStyleOptions {
    QString fontFamily = QStringLiteral("OpenSans");
    QColor textColor = Qt::black;
    QFont::Weight weight = QFont::Normal;
    TextOverflow overflow = TextOverflow::clip; // h6 and p only
};

// The client's single settings object: every key of "assets/config.properties"
// (a field per key, named after it) plus the values the file does not carry.
// Screens change the fields directly and then call saveCurrentConfig().
class Config {
public:
    static Config& instance();

    // Keys of the file, in the order saveCurrentConfig() writes them.
    QString server_ip = QStringLiteral("127.0.0.1");
    QString server_port = QStringLiteral("33010");
    qint64 version = 0;
    qint64 silent_deviceindex = 0;
    QString silent_devicename = QStringLiteral("Gerät");
    bool gdt_exportimages = true;
    bool gdt_silentmode = false;
    QString gdt_record = QStringLiteral("Pelvane Untersuchung");
    QString gdt_record_silent = QStringLiteral("Pelvane Eintrag");
    QString gdt_record_export = QStringLiteral("Pelvane Nachimport");
    QString gdt_deviceid = QStringLiteral("ALLG00");
    QString gdt_exportid = QStringLiteral("T2MED");
    QString gdt_exportformat = QStringLiteral("TIFF");
    QString gdt_importfolder = QStringLiteral("C:/GDT/");
    QString gdt_importfile = QStringLiteral("PVT2MD.gdt");
    QString gdt_exportfolder = QStringLiteral("C:/GDT/");
    QString gdt_exportfile = QStringLiteral("T2MDPV.gdt");
    QString gdt_nameresolutionmode = QStringLiteral("Automatisiert");
    bool gdt_usingCategory = true;
    bool gdt_usingCommentary = true;
    QString archive_imcategory;
    QString archive_tscategory;
    QString archive_dcmcategory;
    QString archive_nwcategory;
    QString archive_vgcategory;
    bool using_downscaling = true;
    bool using_sounds = true;
    qint64 downscale_fromHeight = 2160;
    qint64 downscale_toHeight = 1080;
    bool importmanager_activated = true;
    bool twainscanner_activated = true;
    bool dicom_activated = true;
    bool networkimport_activated = true;
    bool videograbber_activated = true;
    bool thumbnails_activated = true;
    bool animations_activated = true;

    // Read from the file but never written back.
    bool using_dicomfeedback = true;

    // Not carried by the file.
    QString specialport = QStringLiteral("33011");
    QString apiKey = QStringLiteral("907318"); // from "assets/credentials.properties"
    QString gdtCharsetCode = QStringLiteral("1");

    // Start: makes sure the file exists, reads it (Latin-1) and applies it.
    // Throws ConfigError: "Could not create config File!" (Kind::Create) when
    // it cannot be created, "Could not read config File!" (Kind::Read) when
    // it exists but cannot be read; such a file is never replaced.
    static void initConfig();
    static void reloadConfig();
    // Writes every key in table order, under a temporary name that is then
    // renamed over the file. Returns false when nothing was written.
    static bool saveCurrentConfig();

    // The keys and the values the file gets, in the order of the file. A
    // value the file cannot carry (a line break, a final backslash, a
    // character outside Latin-1) is refused with a WARNING: the file keeps
    // the last value it held for that key, the field keeps its value for
    // the rest of the run.
    QVector<std::pair<QString, QString>> toFileEntries() const;

    // Applies a parsed properties file to the instance.
    void applyFile(const QMap<QString, QString>& file);

    // The keys and their values as text, in the order of the file.
    QVector<std::pair<QString, QString>> toOrderedMap() const;

    // Paths relative to the working directory.
    static QString configPath();      // "assets/config.properties"
    static QString credentialsPath(); // "assets/credentials.properties"

    // Colours and text styles. h1 has no overflow setting, h3 to h5 clip,
    // h6 and p take the option `overflow` (clip by default).
    static QColor primaryColor();
    static QColor secondaryColor();
    static TextStyle h1(const QString& fontFamily = QStringLiteral("OpenSans"),
                        const QColor& textColor = Qt::black, QFont::Weight weight = QFont::Normal);
    static TextStyle h3(const QString& fontFamily = QStringLiteral("OpenSans"),
                        const QColor& textColor = Qt::black, QFont::Weight weight = QFont::Normal);
    static TextStyle h4(const QString& fontFamily = QStringLiteral("OpenSans"),
                        const QColor& textColor = Qt::black, QFont::Weight weight = QFont::Normal);
    static TextStyle h5(const QString& fontFamily = QStringLiteral("OpenSans"),
                        const QColor& textColor = Qt::black, QFont::Weight weight = QFont::Normal);
    static TextStyle h6(const QString& fontFamily = QStringLiteral("OpenSans"),
                        const QColor& textColor = Qt::black, QFont::Weight weight = QFont::Normal,
                        TextOverflow overflow = TextOverflow::clip);
    static TextStyle p(const QString& fontFamily = QStringLiteral("OpenSans"),
                       const QColor& textColor = Qt::black, QFont::Weight weight = QFont::Normal,
                       TextOverflow overflow = TextOverflow::clip);
    static TextStyle h1(const TextStyleOptions& options);
    static TextStyle h3(const TextStyleOptions& options);
    static TextStyle h4(const TextStyleOptions& options);
    static TextStyle h5(const TextStyleOptions& options);
    static TextStyle h6(const TextStyleOptions& options);
    static TextStyle p(const TextStyleOptions& options);

    // Back to every default (tests and a fresh start).
    void resetToDefaults();

private:
    Config() = default;
    QMap<QString, QString> _lastSaved;
    friend struct ConfigTestAccess;
};

struct ConfigError : std::runtime_error {
    enum class Kind {
        Create, // the file is missing and cannot be created
        Read,   // the file exists but cannot be read
    };
    ConfigError(const char* message, Kind kind) : std::runtime_error(message), kind(kind) {}
    Kind kind;
};

// "key=value\n" per entry, in the given order.
QString propertiesToString(const QVector<std::pair<QString, QString>>& entries);
