#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

// One loaded file, as the image loader hands it out: built once, never
// changed. A placeholder stands for a load that did not succeed (or was
// cancelled); it carries the picture "assets/images/image_not_found.jpg" as
// its bytes and the extension "jpg", and says so through isPlaceholder(), so
// a caller never has to guess from the name or the bytes.
class XJVContainer {
public:
    enum class Kind { Loaded, Placeholder, Cancelled };

    XJVContainer() = default;
    XJVContainer(qint64 timestamp, QString name, QString extension, QByteArray bytes,
                 std::optional<QByteArray> preview = std::nullopt);

    // A placeholder with the given picture; `name` is the file's name.
    static XJVContainer placeholder(const QString& name, qint64 timestamp, QByteArray picture);
    // The placeholder of a cancelled load: named "cancelled".
    static XJVContainer cancelled(qint64 timestamp, QByteArray picture);

    // Milliseconds since the epoch (UTC).
    qint64 timestamp() const { return _timestamp; }
    // The file's name without its last extension.
    const QString& name() const { return _name; }
    // Without the dot; "jpg" in every placeholder.
    const QString& extension() const { return _extension; }
    const QByteArray& bytes() const { return _bytes; }
    // Only DICOM files have one: the preview picture (or the placeholder
    // picture when none could be made).
    const std::optional<QByteArray>& preview() const { return _preview; }
    bool hasPreview() const { return _preview.has_value(); }

    Kind kind() const { return _kind; }
    // True for every load that did not succeed, cancelled ones included.
    bool isPlaceholder() const { return _kind != Kind::Loaded; }
    bool isCancelled() const { return _kind == Kind::Cancelled; }

    static constexpr const char* placeholderExtension = "jpg";
    static constexpr const char* cancelledName = "cancelled";

private:
    qint64 _timestamp = 0;
    QString _name;
    QString _extension;
    QByteArray _bytes;
    std::optional<QByteArray> _preview;
    Kind _kind = Kind::Loaded;
};

Q_DECLARE_METATYPE(XJVContainer)
