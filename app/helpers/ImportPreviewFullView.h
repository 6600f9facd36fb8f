#pragma once

#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QVariant>
#include <QWidget>

// The full view of a pending item: an animated dialog (size and fade,
// 325 ms, closed also by a click beside it) of 85 % of the window's width
// and height, titled "Vollbild Ansicht", showing the bytes as a picture
// fitted into it. The picture is decoded off the UI thread.
class ImportPreviewFullView : public QWidget {
    Q_OBJECT
public:
    explicit ImportPreviewFullView(QByteArray bytes, QWidget* parent = nullptr);
    ~ImportPreviewFullView() override;

    // Opens the dialog over the window of `context`.
    static QFuture<QVariant> open(QWidget* context, const QByteArray& bytes);

    bool hasPicture() const { return !_picture.isNull(); }
    bool isDecoding() const { return _watcher != nullptr; }
    const QImage& picture() const { return _picture; }

    static QString title() { return QStringLiteral("Vollbild Ansicht"); }
    static constexpr int kDurationMs = 325;

signals:
    void pictureReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QByteArray _bytes;
    QImage _picture;
    bool _failed = false;
    QFutureWatcher<QImage>* _watcher = nullptr;
};
