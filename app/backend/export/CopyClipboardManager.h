#pragma once

#include "backend/ExaminationFile.h"
#include "backend/XJVContainer.h"
#include "backend/util/Logger.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>
#include <stdexcept>

// Puts files on the system clipboard as one HTML fragment of inline pictures
// for a word processor, at a size chosen in a small dialog: the picture width
// for one file, the pictures per row for several. Made anew for every copy;
// the caller hands in the files to copy (the selection's files, in selection
// order) and keeps the manager alive until start()'s future ends.
//
// The HTML holds nothing but the pictures' Base64 data and sizes: no file
// name or other server text. JPEG, PNG and GIF go in as stored; every other
// format the picture decoder reads (TIFF, BMP, WebP, ...) is converted to
// PNG, since word processors do not show those inline. A file that cannot be
// loaded or decoded stops the copy: the clipboard stays as it was and a
// German notice names the file.
class CopyClipboardManager : public QObject {
    Q_OBJECT
public:
    // Why the copy stopped; names the file.
    class CopyFailed : public std::runtime_error {
    public:
        CopyFailed(const QString& fileName, const QString& reason);
        const QString& fileName() const { return _fileName; }

    private:
        QString _fileName;
    };

    CopyClipboardManager(QWidget* context, QList<ExaminationFile> files, QObject* parent = nullptr);

    // Opens the dialog. The future completes when the dialog was closed
    // without copying, or when the copy chosen in it has ended.
    QFuture<void> start();

    // What the dialog's button does once the dialog is closed: the HTML at
    // the chosen width onto the clipboard, or, when a file fails, the notice.
    // The future fails with CopyFailed then.
    QFuture<void> copyToClipboard();

    // The pictures of `files`, loaded one after another, each at `width`.
    QFuture<QString> _generateHtmlImages(const QList<ExaminationFile>& files, int width);

    // The size at which a picture is placed: `width`, and the height in the
    // picture's proportion rounded to whole pixels (halves away from zero).
    // The picture's size comes from its header where it tells it. None when
    // the data is no picture the decoder reads.
    static std::optional<QSize> scaleImage(const QByteArray& data, int width);

    // The width in whole pixels of each picture.
    int _resolveFitWidth() const;

    // The bytes that go into the HTML: JPEG, PNG and GIF as they are, any
    // other readable format as PNG; none when the data cannot be decoded.
    static std::optional<QByteArray> inlineBytes(const QByteArray& data);
    // One element: <img src="data:image/png;base64,..." width="W.0" height="H.0" alt="Embedded Image">
    static QString imageElement(const QByteArray& bytes, QSize size);

    // The word shown for a picture width (one file).
    static QString sizeWord(double imageWidth);

    double imageWidth() const { return _imageWidth; }
    void setImageWidth(double width);
    int imageCount() const { return _imageCount; }
    double rowCount() const { return _rowCount; }
    void setRowCount(double rows);

    static constexpr double minWidth = 100;
    static constexpr double maxWidth = 600;

signals:
    // A field changed: the dialog redraws.
    void changed();

private:
    struct Generation;
    void _loadNext(const std::shared_ptr<Generation>& generation);
    void _showFailure(const QString& fileName);

    QPointer<QWidget> _context;
    QList<ExaminationFile> _files;
    double _imageWidth = maxWidth;
    int _imageCount = 0;
    double _rowCount = 0;
    Logger _log{QStringLiteral("CopyClipboardManager")};
};
