#pragma once

#include "backend/Patient.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// The patient caption burnt into the still pictures of the camera panel, and
// the size steps of its slider. Plain rules, no widgets.
class GrabberCaption {
public:
    // "#42 - Juergen, Schoen - 05.03.1970" (lower-case umlauts and accents
    // written out; capitals and ß stay).
    static QString text(const Patient& patient);
    static QString replaceSpecialChars(const QString& text);
    // dd.MM.yyyy of a YYYY-MM-DD birthday; the text unchanged when it is no date.
    static QString birthdayString(const QString& birthday);

    // The slider's six steps 5, 14, 23, 32, 41, 50.
    static const QList<int>& sizeSteps();
    // A stored slider value snapped to the nearest step (the lower on a tie).
    static double snapSize(double value);
    // Font id (0, 20, ... 100) and on-screen size of a slider value cut to an
    // integer; none for a value off the steps ("Wrong fontsize detected").
    static std::optional<int> fontSizeIdentifier(double sliderValue);
    static std::optional<int> realFontSize(double sliderValue);
    // "assets/fonts/vg_<id>.zip" below the working directory.
    static QString fontPath(const QString& workDirectory, int fontId);

    // The caption's top left corner on a picture (percent of width and height).
    static QPoint position(QSize picture, int horizontalPercent, int verticalPercent);

    // The colour of the burnt-in caption.
    static QColor color() { return QColor(255, 255, 0); }
};

// Decodes a still, optionally draws the caption, and encodes it as JPEG 100.
// The encoder is a seam: tests look at the drawn picture before encoding.
class StillEncoder {
public:
    using Encoder = std::function<QByteArray(const QImage&)>;
    struct Caption {
        QString text;
        double sliderValue = 23.0;
        int horizontalPercent = 0;
        int verticalPercent = 0;
        QString workDirectory;
    };
    struct Result {
        QByteArray jpeg;
        QString error; // English, for the log; empty on success
    };

    explicit StillEncoder(Encoder encoder = {});
    // JPEG of quality 100 through QImageWriter; empty when it fails.
    static QByteArray encodeJpeg(const QImage& image);

    Result encode(const QImage& picture, const std::optional<Caption>& caption) const;
    // The same for picture bytes of any format the image library decodes.
    Result encode(const QByteArray& pictureBytes, const std::optional<Caption>& caption) const;

private:
    Encoder _encoder;
};
