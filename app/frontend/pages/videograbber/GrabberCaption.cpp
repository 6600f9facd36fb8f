/*
 * Builds the caption's text, font choice and position from patient and slider values, and turns a
 * picture into a JPEG with that caption drawn in. StillEncoder::encode() maps the slider value to
 * a font id, loads that font from its zip, draws the text and hands the image to the encoder. Each
 * failure on the way ends the run with an empty jpeg and a reason in Result::error.
 */
#include "frontend/pages/videograbber/GrabberCaption.h"

#include "helpers/BitmapFont.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QImageWriter>

#include <cmath>

QString GrabberCaption::replaceSpecialChars(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("ö"), QStringLiteral("oe"));
    out.replace(QStringLiteral("ä"), QStringLiteral("ae"));
    out.replace(QStringLiteral("ü"), QStringLiteral("ue"));
    for (const char* e : {"ê", "é", "è"})
        out.replace(QString::fromUtf8(e), QStringLiteral("e"));
    for (const char* a : {"â", "á", "à"})
        out.replace(QString::fromUtf8(a), QStringLiteral("a"));
    for (const char* o : {"ô", "ó", "ò"})
        out.replace(QString::fromUtf8(o), QStringLiteral("o"));
    for (const char* u : {"û", "ú", "ù"})
        out.replace(QString::fromUtf8(u), QStringLiteral("u"));
    return out;
}

QString GrabberCaption::birthdayString(const QString& birthday)
{
    // "1970-03-05" becomes "05.03.1970", while a day that does not exist, such as "1970-02-30",
    // comes back as it was.
    const QDate date = QDate::fromString(birthday, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return birthday;
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

QString GrabberCaption::text(const Patient& patient)
{
    return replaceSpecialChars(QStringLiteral("#") + QString::number(patient.id) + QStringLiteral(" - ")
                               + patient.firstname + QStringLiteral(", ") + patient.lastname
                               + QStringLiteral(" - ") + birthdayString(patient.birthday));
}

const QList<int>& GrabberCaption::sizeSteps()
{
    static const QList<int> steps{5, 14, 23, 32, 41, 50};
    return steps;
}

double GrabberCaption::snapSize(double value)
{
    // NaN or an infinity would win no comparison below and end on the smallest step, so the middle
    // default is returned instead.
    if (!std::isfinite(value))
        return 23.0;
    int best = sizeSteps().first();
    // The strict comparison keeps the lower step on a tie: 27.5 is 4.5 away from both 23 and 32
    // and stays at 23, while 28 goes to 32.
    for (int step : sizeSteps())
        if (std::abs(value - step) < std::abs(value - best))
            best = step;
    return best;
}

namespace {

int indexOfStep(double sliderValue)
{
    // Converting a double outside the range of int is undefined, so large values are turned away
    // before the cast. The result -1 is also what indexOf() gives for a value off the steps.
    if (!std::isfinite(sliderValue) || std::abs(sliderValue) > 1e6)
        return -1;
    // The cast cuts the fraction: 23.9 finds step 23 at index 2, but 24.0 finds none.
    return GrabberCaption::sizeSteps().indexOf(int(sliderValue));
}

} // namespace

std::optional<int> GrabberCaption::fontSizeIdentifier(double sliderValue)
{
    const int i = indexOfStep(sliderValue);
    if (i < 0)
        return std::nullopt;
    // Step 23 at index 2 gives font id 40, and step 50 at index 5 gives 100.
    return i * 20;
}

std::optional<int> GrabberCaption::realFontSize(double sliderValue)
{
    // Runs parallel to sizeSteps(): a step added there needs a size here, or the index would read
    // past the end.
    static const int sizes[] = {12, 17, 23, 28, 33, 37};
    const int i = indexOfStep(sliderValue);
    if (i < 0)
        return std::nullopt;
    return sizes[i];
}

QString GrabberCaption::fontPath(const QString& workDirectory, int fontId)
{
    return QDir(workDirectory).filePath(QStringLiteral("assets/fonts/vg_") + QString::number(fontId)
                                        + QStringLiteral(".zip"));
}

QPoint GrabberCaption::position(QSize picture, int horizontalPercent, int verticalPercent)
{
    // Fractions of a pixel are cut off: 25 percent of a width of 641 is 160.25 and gives 160.
    return QPoint(int(picture.width() * horizontalPercent * 0.01), int(picture.height() * verticalPercent * 0.01));
}

// An empty function is replaced by encodeJpeg, so encode() can call _encoder without checking it.
StillEncoder::StillEncoder(Encoder encoder) : _encoder(encoder ? std::move(encoder) : Encoder(&encodeJpeg)) {}

QByteArray StillEncoder::encodeJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(100);
    // Empty bytes are the only sign of failure, and encode() turns them into an error text.
    if (!writer.write(image))
        return {};
    return bytes;
}

StillEncoder::Result StillEncoder::encode(const QByteArray& pictureBytes, const std::optional<Caption>& caption) const
{
    const QImage picture = QImage::fromData(pictureBytes);
    // Checked here although the other overload tests for a null picture too, because that one
    // would report a camera without a picture instead of undecodable bytes.
    if (picture.isNull())
        return {{}, QStringLiteral("the picture cannot be decoded")};
    return encode(picture, caption);
}

StillEncoder::Result StillEncoder::encode(const QImage& picture, const std::optional<Caption>& caption) const
{
    if (picture.isNull())
        return {{}, QStringLiteral("the camera gave no picture")};
    // Gives the drawing and the encoder one pixel layout without a palette, whatever format the
    // picture came in.
    QImage image = picture.convertToFormat(QImage::Format_RGB32);
    if (caption) {
        // A slider value off the steps fails the whole still; it is not saved without its caption.
        const std::optional<int> fontId = GrabberCaption::fontSizeIdentifier(caption->sliderValue);
        if (!fontId)
            return {{}, QStringLiteral("Wrong fontsize detected")};
        QString why;
        const std::optional<BitmapFont> font =
            BitmapFont::fromZip(GrabberCaption::fontPath(caption->workDirectory, *fontId), &why);
        if (!font)
            return {{}, QStringLiteral("the caption font cannot be read: ") + why};
        font->draw(image, GrabberCaption::position(image.size(), caption->horizontalPercent, caption->verticalPercent),
                   caption->text, GrabberCaption::color());
    }
    QByteArray jpeg = _encoder(image);
    if (jpeg.isEmpty())
        return {{}, QStringLiteral("the picture cannot be encoded as JPEG")};
    return {jpeg, {}};
}
