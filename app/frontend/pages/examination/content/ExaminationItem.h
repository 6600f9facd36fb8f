#pragma once

#include "backend/ExaminationFile.h"

#include <QByteArray>
#include <QFuture>
#include <QVariant>
#include <QWidget>

#include <optional>

class AnimatedDialog;
class QLabel;

// The dialog "Eigenschaften" of one stored file, 800 by 390: the category
// written upwards in a coloured strip, the file's id, name, format, place on
// the share and comment as selectable text, and a large picture of the file
// (a deleted file's half transparent under a slanted "Gelöschtes Element").
// It changes nothing. The picture is loaded after the first frame and shown
// only while this dialog is open; a failed load shows the placeholder.
class ExaminationItem : public QWidget {
    Q_OBJECT
public:
    explicit ExaminationItem(const ExaminationFile& file, AnimatedDialog* dialog = nullptr,
                             QWidget* parent = nullptr);

    // Opens the dialog over `context` (size and fade, 325 ms, closed by a tap outside).
    static QFuture<QVariant> show(QWidget* context, const ExaminationFile& file);

    const ExaminationFile& file() const { return _file; }
    bool isLoading() const { return _isLoading; }
    // The encoded picture shown (empty while loading).
    const QByteArray& img() const { return _img; }
    QWidget* pictureArea() const { return _picture; }
    QWidget* commentBox() const { return _comment; }

    static QSize dialogSize() { return QSize(800, 390); }
    static QString noCommentText() { return QStringLiteral("Kein Kommentar"); }
    static QString deletedText() { return QStringLiteral("Gelöschtes Element"); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _buildImages();
    void _setPicture(const QByteArray& bytes);

    ExaminationFile _file;
    AnimatedDialog* _dialog;
    bool _isLoading = true;
    QByteArray _img;
    QWidget* _picture = nullptr;
    QWidget* _comment = nullptr;
};
