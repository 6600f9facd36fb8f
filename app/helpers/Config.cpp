/*
 * Holds the client's settings in one shared object, keeps them in step with a properties file, and
 * supplies the colours and text styles of the UI. A table of keys links each file entry to its
 * field, and loading, listing and saving all walk that table. Loading creates the file if needed,
 * reads it, applies it and saves at once, so the file then lists every key of the table.
 * _lastSaved remembers the values last loaded or written and stands in for values the file cannot
 * carry. Failures to create or read the file while loading throw ConfigError, while a failed save
 * is logged and returned as false.
 */
#include "helpers/Config.h"

#include "backend/util/Logger.h"
#include "helpers/AtomicFile.h"
#include "helpers/HexColor.h"
#include "helpers/Properties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>

namespace {
const Logger& log()
{
    static const Logger l{QStringLiteral("Config")};
    return l;
}

// One row of the file: its key and how to read and write the field.
struct Key {
    // The fields are plain function pointers, so the lambdas in the macros below must not capture
    // anything.
    const char* name;
    QString (*get)(const Config&);
    void (*set)(Config&, const QString&); // only called with readable values
    bool (*readable)(const QString&);
};

bool anyText(const QString&) { return true; }
bool boolText(const QString& v) { return propertyBool(v).has_value(); }
bool intText(const QString& v) { return propertyInt(v).has_value(); }
QString boolToText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// The field name doubles as the key in the file through #k, so renaming a field also changes the
// key, and existing files would no longer match it.
#define TEXT_KEY(k) \
    Key{#k, [](const Config& c) { return c.k; }, [](Config& c, const QString& v) { c.k = v; }, anyText}
// The optional is dereferenced without a check, which holds only because applyFile calls
// `readable` first. The integer macro relies on the same order.
#define BOOL_KEY(k) \
    Key{#k, [](const Config& c) { return boolToText(c.k); }, \
        [](Config& c, const QString& v) { c.k = *propertyBool(v); }, boolText}
#define INT_KEY(k) \
    Key{#k, [](const Config& c) { return QString::number(c.k); }, \
        [](Config& c, const QString& v) { c.k = *propertyInt(v); }, intText}

// The order of the rows is the order of the lines in the file and of the entries from
// toOrderedMap. A new setting needs a row here to be loaded and saved by the table loops.
const QVector<Key>& keys()
{
    static const QVector<Key> k = {
        TEXT_KEY(server_ip),           TEXT_KEY(server_port),         INT_KEY(version),
        INT_KEY(silent_deviceindex),   TEXT_KEY(silent_devicename),   BOOL_KEY(gdt_exportimages),
        BOOL_KEY(gdt_silentmode),      TEXT_KEY(gdt_record),          TEXT_KEY(gdt_record_silent),
        TEXT_KEY(gdt_record_export),   TEXT_KEY(gdt_deviceid),        TEXT_KEY(gdt_exportid),
        TEXT_KEY(gdt_exportformat),    TEXT_KEY(gdt_importfolder),    TEXT_KEY(gdt_importfile),
        TEXT_KEY(gdt_exportfolder),    TEXT_KEY(gdt_exportfile),      TEXT_KEY(gdt_nameresolutionmode),
        BOOL_KEY(gdt_usingCategory),   BOOL_KEY(gdt_usingCommentary), TEXT_KEY(archive_imcategory),
        TEXT_KEY(archive_tscategory),  TEXT_KEY(archive_dcmcategory), TEXT_KEY(archive_nwcategory),
        TEXT_KEY(archive_vgcategory),  BOOL_KEY(using_downscaling),   BOOL_KEY(using_sounds),
        INT_KEY(downscale_fromHeight), INT_KEY(downscale_toHeight),   BOOL_KEY(importmanager_activated),
        BOOL_KEY(twainscanner_activated), BOOL_KEY(dicom_activated),  BOOL_KEY(networkimport_activated),
        BOOL_KEY(videograbber_activated), BOOL_KEY(thumbnails_activated), BOOL_KEY(animations_activated),
    };
    return k;
}

// A value the file cannot carry: a line break would split the line, a final
// backslash would swallow the next line, and Latin-1 has no other characters.
QString unwritableReason(const QString& value)
{
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return QStringLiteral("contains a line break");
    if (value.endsWith(QLatin1Char('\\')) && !value.endsWith(QLatin1String("/\\")))
        return QStringLiteral("ends with a backslash");
    for (const QChar ch : value) {
        if (ch.unicode() > 0xFF)
            return QStringLiteral("holds a character outside Latin-1");
    }
    return {};
}

// Resolved against the working directory at each call, so a change of that directory during the
// run also changes which file is used.
QString absoluteConfigPath() { return QDir::current().absoluteFilePath(Config::configPath()); }

// Needs a non-null `error`, which it fills on failure.
bool createFile(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // The folder comes first, because QFile does not create missing folders.
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot create folder ") + info.absolutePath();
        return false;
    }
    QFile f(path);
    // Append creates a missing file but leaves the content of an existing one alone; WriteOnly by
    // itself would empty it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = f.errorString();
        return false;
    }
    return true;
}

// Makes sure the file exists; throws when it cannot be created.
void ensureConfigFile()
{
    const QString path = absoluteConfigPath();
    if (QFileInfo::exists(path)) {
        log().info(QStringLiteral("Found configuration ") + path);
        return;
    }
    log().info(QStringLiteral("No configuration file could be found in ") + QFileInfo(path).absolutePath());
    QString error;
    if (!createFile(path, &error)) {
        log().warning(error);
        log().shout(QStringLiteral("Could not create config File!"));
        throw ConfigError("Could not create config File!", ConfigError::Kind::Create);
    }
    log().info(QStringLiteral("Config file was created successfully!"));
}

// The API key lives in a file of its own, readable by the user only, so the
// configuration file (which is uploaded as a named copy) never carries it.
void loadCredentials(Config& config)
{
    const QString path = QDir::current().absoluteFilePath(Config::credentialsPath());
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        // An empty or missing api_key leaves the key already in memory in place.
        const auto props = parseProperties(QString::fromLatin1(f.readAll()));
        const QString key = props.value(QStringLiteral("api_key"));
        if (!key.isEmpty())
            config.apiKey = key;
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    // When the file could not be opened, one is written with the current key, for its owner only.
    // A failure here is just logged, and the run goes on with the key in memory.
    if (!AtomicFile::write(path, "api_key=" + config.apiKey.toLatin1() + "\n",
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error))
        log().warning(error);
}

// The whole file, or a throw: a file that exists but cannot be read is never
// taken for an empty one, which the save after loading would then replace
// with defaults.
QByteArray readConfigFile()
{
    const QString path = absoluteConfigPath();
    QFile f(path);
    QByteArray content;
    bool ok = f.open(QIODevice::ReadOnly);
    if (ok) {
        content = f.readAll();
        // readAll has no way to report an error and returns what it got so far, so only the file's
        // error state tells a broken read from a short file.
        ok = f.error() == QFileDevice::NoError;
    }
    if (!ok) {
        log().warning(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + f.errorString());
        log().shout(QStringLiteral("Could not read config File!"));
        throw ConfigError("Could not read config File!", ConfigError::Kind::Read);
    }
    return content;
}

void loadFile()
{
    // The order matters: the file must exist before it is read, and must be applied before the
    // save, or the save would overwrite the user's values with those in memory. For a newly
    // created, empty file the save writes out the current settings.
    ensureConfigFile();
    const auto props = parseProperties(QString::fromLatin1(readConfigFile()));
    Config& config = Config::instance();
    config.applyFile(props);
    // The result is not used: a failed save is logged, and the loaded settings still apply.
    Config::saveCurrentConfig();
}
} // namespace

Config& Config::instance()
{
    static Config c;
    return c;
}

QString Config::configPath() { return QStringLiteral("assets/config.properties"); }

QString Config::credentialsPath() { return QStringLiteral("assets/credentials.properties"); }

void Config::initConfig()
{
    // Loaded first, so the API key is already set if loadFile throws. reloadConfig leaves the
    // credentials alone.
    loadCredentials(instance());
    loadFile();
}

void Config::reloadConfig() { loadFile(); }

// Takes over the values of a parsed file. A readable value is set and an unreadable one is logged
// and passed over. A missing key mostly leaves the field as it is; the exceptions are the name
// resolution mode, which gets a fixed value, and the archive categories, which become empty.
void Config::applyFile(const QMap<QString, QString>& file)
{
    log().info(QStringLiteral("Loading configuration from file"));
    for (const Key& key : keys()) {
        const QString name = QString::fromLatin1(key.name);
        const auto it = file.constFind(name);
        if (it != file.constEnd()) {
            if (key.readable(*it))
                key.set(*this, *it);
            else
                log().warning(QStringLiteral("Unreadable value for ") + name + QStringLiteral(", keeping ")
                              + key.get(*this));
            continue;
        }
        if (name == QLatin1String("gdt_nameresolutionmode"))
            gdt_nameresolutionmode = QStringLiteral("Automatisiert");
        else if (name.startsWith(QLatin1String("archive_")))
            key.set(*this, QString());
    }
    // This key has no row in the table, so it is looked up by hand; an unreadable value is passed
    // over without a warning.
    const auto dicomFeedback = file.constFind(QStringLiteral("using_dicomfeedback"));
    if (dicomFeedback != file.constEnd()) {
        if (const auto b = propertyBool(*dicomFeedback))
            using_dicomfeedback = *b;
    }
    // Gives toFileEntries something to fall back on before the first save. The values come from
    // the fields, so keys that were missing or unreadable are recorded with what is in use now.
    for (const Key& key : keys())
        _lastSaved.insert(QString::fromLatin1(key.name), key.get(*this));
}

// Gives the values in memory, including those toFileEntries would replace for the file.
QVector<std::pair<QString, QString>> Config::toOrderedMap() const
{
    QVector<std::pair<QString, QString>> out;
    out.reserve(keys().size());
    for (const Key& key : keys())
        out.append({QString::fromLatin1(key.name), key.get(*this)});
    return out;
}

// Writes the settings of the shared instance. False means the file could not be created or
// written; the settings in memory are unchanged either way.
bool Config::saveCurrentConfig()
{
    Config& config = instance();
    const QString path = absoluteConfigPath();
    if (!QFileInfo::exists(path)) {
        log().warning(QStringLiteral("No configuration file could be found in ") + QFileInfo(path).absolutePath());
        QString error;
        if (!createFile(path, &error)) {
            log().warning(error);
            log().shout(QStringLiteral("Could not create configuration ") + path + QStringLiteral("!"));
            return false;
        }
        log().info(QStringLiteral("Config file was created successfully!"));
    }

    const auto entries = config.toFileEntries();
    log().fine(QStringLiteral("Filling configuration in ") + path);
    QString error;
    // toLatin1 loses nothing in a value that passed unwritableReason, as that refuses characters
    // above 0xFF.
    if (!AtomicFile::write(path, propertiesToString(entries).toLatin1(), std::nullopt, &error)) {
        log().shout(QStringLiteral("Could not write configuration: ") + error);
        return false;
    }
    // Only after a successful write, so that _lastSaved does not run ahead of the file. For a
    // refused value the entry holds the substitute, not the user's value.
    for (const auto& [k, v] : entries)
        config._lastSaved.insert(k, v);
    return true;
}

QVector<std::pair<QString, QString>> Config::toFileEntries() const
{
    // A value that would break the file is refused for the file only: the
    // key keeps the value the file last held, so the file stays readable
    // and nothing else in it is lost, while the setting itself stays as the
    // user set it until the end of the run.
    static const Config defaults;
    QVector<std::pair<QString, QString>> out;
    out.reserve(keys().size());
    for (const Key& key : keys()) {
        const QString name = QString::fromLatin1(key.name);
        const QString value = key.get(*this);
        const QString reason = unwritableReason(value);
        if (reason.isEmpty()) {
            out.append({name, value});
            continue;
        }
        // If gdt_record was last saved as "A" and is now "A" plus a line break, the file keeps "A"
        // while the field keeps the new text.
        QString kept = _lastSaved.value(name);
        // The default steps in when nothing was recorded for the key, or when the recorded value
        // is itself unreadable or unwritable. The contains test tells a missing record from one
        // that is truly empty.
        if (!_lastSaved.contains(name) || !key.readable(kept) || !unwritableReason(kept).isEmpty())
            kept = key.get(defaults);
        log().warning(QStringLiteral("Refusing value of ") + name + QStringLiteral(" for the file: it ") + reason
                      + QStringLiteral("; the file keeps ") + kept);
        out.append({name, kept});
    }
    return out;
}

// Changes memory only; the file keeps its content until the next save.
void Config::resetToDefaults()
{
    *this = Config();
}

// Writes one key=value line per entry and escapes nothing, so the caller must pass values without
// line breaks or a final backslash, as toFileEntries sees to.
QString propertiesToString(const QVector<std::pair<QString, QString>>& entries)
{
    QString out;
    for (const auto& [key, value] : entries)
        out += key + QLatin1Char('=') + value + QLatin1Char('\n');
    return out;
}

QColor Config::primaryColor() { return HexColor(QStringLiteral("#2D3C66")); }

QColor Config::secondaryColor() { return HexColor(QStringLiteral("#212121")); }

namespace {
TextStyle style(int size, const QString& family, const QColor& color, QFont::Weight weight,
                std::optional<TextOverflow> overflow)
{
    // The style's family name "OpenSans" is the installed "Open Sans".
    static const bool substituted = [] {
        QFont::insertSubstitution(QStringLiteral("OpenSans"), QStringLiteral("Open Sans"));
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(family);
    // Sizes are in pixels, not points, so they do not follow the font resolution of the screen.
    font.setPixelSize(size);
    font.setWeight(weight);
    return TextStyle{font, color, overflow};
}
} // namespace

// The empty braces leave the overflow unset, so shownText returns an h1 text whole.
TextStyle Config::h1(const QString& f, const QColor& c, QFont::Weight w) { return style(35, f, c, w, {}); }
TextStyle Config::h3(const QString& f, const QColor& c, QFont::Weight w)
{
    return style(25, f, c, w, TextOverflow::clip);
}
TextStyle Config::h4(const QString& f, const QColor& c, QFont::Weight w)
{
    return style(23, f, c, w, TextOverflow::clip);
}
TextStyle Config::h5(const QString& f, const QColor& c, QFont::Weight w)
{
    return style(20, f, c, w, TextOverflow::clip);
}
TextStyle Config::h6(const QString& f, const QColor& c, QFont::Weight w, TextOverflow o)
{
    return style(18, f, c, w, o);
}
TextStyle Config::p(const QString& f, const QColor& c, QFont::Weight w, TextOverflow o)
{
    return style(15, f, c, w, o);
}

// These overloads only unpack the options. Those for h1 to h5 leave out o.overflow, since their
// overflow is fixed; h6 and p pass it on.
TextStyle Config::h1(const TextStyleOptions& o) { return h1(o.fontFamily, o.textColor, o.weight); }
TextStyle Config::h3(const TextStyleOptions& o) { return h3(o.fontFamily, o.textColor, o.weight); }
TextStyle Config::h4(const TextStyleOptions& o) { return h4(o.fontFamily, o.textColor, o.weight); }
TextStyle Config::h5(const TextStyleOptions& o) { return h5(o.fontFamily, o.textColor, o.weight); }
TextStyle Config::h6(const TextStyleOptions& o) { return h6(o.fontFamily, o.textColor, o.weight, o.overflow); }
TextStyle Config::p(const TextStyleOptions& o) { return p(o.fontFamily, o.textColor, o.weight, o.overflow); }

// Shortens the text only for ellipsis, to fit `width` pixels in this style's font. With clip or no
// overflow set it comes back whole, and `width` is not used.
QString TextStyle::shownText(const QString& text, qreal width) const
{
    if (overflow != TextOverflow::ellipsis)
        return text;
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}
