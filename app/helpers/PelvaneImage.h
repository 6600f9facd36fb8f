#pragma once

#include "backend/CancellationToken.h"
#include "backend/GraphQLNumber.h"
#include "backend/XJVContainer.h"
#include "backend/util/Logger.h"

#include <QFutureWatcher>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ImageLoader;

// The tile picture of one file stored on the server, filling its grid cell.
// It loads the file through the image loader and shows the loading shimmer
// meanwhile, then the picture scaled to cover the tile, or a document tile
// ("." + the extension as stored, a "Dokument" ribbon) for files that are no
// pictures. With thumbnails switched off it fetches nothing and shows a
// blurred substitute picture.
//
// The picture is decoded once, off the UI thread, straight to the tile's
// device-pixel size, and kept in the ThumbnailCache by file id and size; no
// full-size picture is kept. Content that the decoder rejects, and a load
// whose server request failed, show the placeholder picture.
//
// A load or a decoded picture that arrives late acts only on the tile that
// asked for it, and only while the tile still shows the same file.
class PelvaneImage : public QWidget {
    Q_OBJECT
public:
    explicit PelvaneImage(const GraphQLNumber& fileId, QWidget* parent = nullptr);
    ~PelvaneImage() override;

    // What the tile paints at the moment.
    enum class Shows { Substitute, Shimmer, Picture, Placeholder, Document };
    Shows shows() const;

    const GraphQLNumber& fileId() const { return _fileId; }
    // Another file: the running load is cancelled and the new file loaded.
    void setFileId(const GraphQLNumber& fileId);

    bool isLoading() const { return _loadOperation != nullptr; }
    // "." + the extension as stored, for a document tile.
    QString documentText() const;

    // Extensions shown as pictures: jpg, jpeg, tif, tiff, png, bmp, gif, webp, dcm (any case).
    static bool canShow(const QString& extension);

    // The picture decoded straight to `target` pixels, scaled to cover them
    // (cropped at the long side), its EXIF orientation applied; a null image
    // when the decoder rejects the content.
    static QImage decodeCover(const QByteArray& bytes, const QSize& target);
    // Decodes `bytes` upright (EXIF orientation applied), scaled while
    // decoding to what `sizeFor` gives for the upright size, or at full size
    // when it gives none; a null image when they do not decode.
    static QImage decodeScaled(const QByteArray& bytes,
                               const std::function<std::optional<QSize>(const QSize& upright)>& sizeFor);
    // Blurs along the columns only (a Gaussian of `sigma` pixels).
    static QImage blurVertically(const QImage& image, qreal sigma);
    // "images/unknown.png" covering `devicePixels`, blurred vertically with
    // sigma 25; made once per size.
    static QImage substitutePicture(const QSize& devicePixels, qreal devicePixelRatio);

    // Tests and benchmarks hand in a loader of their own; nullptr means the
    // process's loader.
    static void setImageLoader(ImageLoader* loader);
    // How many decodes the tiles of this process have started.
    static int decodesStarted();

    static constexpr qreal SubstituteSigma = 25.0;
    static constexpr int SubstituteIconSize = 55;
    static QColor documentTint() { return QColor(0x21, 0x21, 0xAA, 13); } // "#2121AA" at 5 %

signals:
    // The tile has its final content (picture, placeholder or document tile).
    void contentReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Decoded {
        QImage picture;
        bool placeholder = false;
    };
    static Decoded _decodeTask(const QByteArray& bytes, const QByteArray& placeholder, const QSize& target,
                               qreal devicePixelRatio);

    void _startLoad();
    void _cancelLoad();
    void _loaded(quint64 generation, QFutureWatcher<XJVContainer>* watcher);
    // Finds or starts the picture of the current size; true when it is there.
    bool _ensurePicture();
    void _decoded(quint64 generation, bool cacheable, QFutureWatcher<Decoded>* watcher);
    QSize _devicePixels() const;
    bool _showsPicture() const;

    void _paintSubstitute(QPainter& painter);
    void _paintDocument(QPainter& painter);

    GraphQLNumber _fileId;
    std::optional<XJVContainer> _container;
    bool _failed = false; // the server request failed: the placeholder, never cached
    std::optional<CancellationToken> _token;
    QFutureWatcher<XJVContainer>* _loadOperation = nullptr;
    QFutureWatcher<Decoded>* _decode = nullptr;
    QSize _decodeSize;
    QImage _picture;
    bool _pictureIsPlaceholder = false;
    quint64 _generation = 0;
    Logger _log{QStringLiteral("ImageLoader")};
};
