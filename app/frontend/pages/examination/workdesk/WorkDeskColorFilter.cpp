/*
 * Recolours images through a chain of up to four stages, each a 3x3 matrix plus an offset per
 * channel. The adjustments are turned into the stages that are not zero, and each pixel runs
 * through them in a fixed order. Single colours are calculated in double, whole images in float
 * with the same formulas. Opacity is no stage: applyWithOpacity() alone uses it, after the
 * colours.
 */
#include "frontend/pages/examination/workdesk/WorkDeskColorFilter.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

inline double clamp255(double v)
{
    return v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v);
}

// The matrix is stored row by row. Clamping after each stage loses what exceeds the range, so the
// stages may be neither reordered nor merged into one matrix: 200 + 100 becomes 255, and a later
// stage starts from there.
inline Rgb run(const WorkDeskColorFilter::Stage& s, Rgb c)
{
    return {clamp255(s.m[0] * c.r + s.m[1] * c.g + s.m[2] * c.b + s.offset[0]),
            clamp255(s.m[3] * c.r + s.m[4] * c.g + s.m[5] * c.b + s.offset[1]),
            clamp255(s.m[6] * c.r + s.m[7] * c.g + s.m[8] * c.b + s.offset[2])};
}

// The stages that change something, in drawing order.
std::vector<WorkDeskColorFilter::Stage> activeStages(const WorkDeskAdjustments& a)
{
    std::vector<WorkDeskColorFilter::Stage> stages;
    if (a.colorize != 0.0)
        stages.push_back(WorkDeskColorFilter::hue(a.colorize));
    if (a.saturation != 0.0)
        stages.push_back(WorkDeskColorFilter::saturation(a.saturation));
    if (a.brightness != 0.0)
        stages.push_back(WorkDeskColorFilter::brightness(a.brightness));
    if (a.contrast != 0.0)
        stages.push_back(WorkDeskColorFilter::contrast(a.contrast));
    return stages;
}

inline int toByte(double v)
{
    return int(std::lround(v));
}

} // namespace

// Turns the hue by h * 180 degrees. Each row sums to 1 for any angle, so greys stay as they are.
WorkDeskColorFilter::Stage WorkDeskColorFilter::hue(double h)
{
    const double angle = qDegreesToRadians(h * 180.0);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Stage stage;
    stage.m = {0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928,
               0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.140, 0.072 - c * 0.072 - s * 0.283,
               0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072};
    return stage;
}

WorkDeskColorFilter::Stage WorkDeskColorFilter::saturation(double s)
{
    // Below -1 the factor t would turn negative and invert the colours. At -1, t is 0 and each
    // channel becomes the same weighted grey; at 1, t is 4.
    s = std::max(s, -1.0);
    const double t = s > 0.0 ? 1.0 + 3.0 * s : 1.0 + s;
    const double u = 1.0 - t;
    const double wr = 0.3086 * u, wg = 0.6094 * u, wb = 0.0820 * u;
    Stage stage;
    stage.m = {wr + t, wg, wb, wr, wg + t, wb, wr, wg, wb + t};
    return stage;
}

WorkDeskColorFilter::Stage WorkDeskColorFilter::brightness(double b)
{
    // The two directions differ in strength: 0.5 adds 50, -0.5 takes away 127.5, and -1 makes
    // everything black.
    const double add = b > 0.0 ? 100.0 * b : 255.0 * b;
    Stage stage;
    stage.offset = {add, add, add};
    return stage;
}

WorkDeskColorFilter::Stage WorkDeskColorFilter::contrast(double c)
{
    // Scales around 128: c = 0 gives f = 1, c = -1 gives f = 0 and thus plain grey 128, c = 1
    // gives f = 129.5. The divisor reaches zero at c = 259 / 255, so c has to stay below that.
    const double f = 259.0 * (255.0 * c + 255.0) / (255.0 * (259.0 - 255.0 * c));
    const double o = 128.0 * (1.0 - f);
    Stage stage;
    stage.m = {f, 0, 0, 0, f, 0, 0, 0, f};
    stage.offset = {o, o, o};
    return stage;
}

QRgb WorkDeskColorFilter::applyColour(QRgb colour, const WorkDeskAdjustments& adjustments)
{
    Rgb c{double(qRed(colour)), double(qGreen(colour)), double(qBlue(colour))};
    for (const Stage& s : activeStages(adjustments))
        c = run(s, c);
    return qRgba(toByte(c.r), toByte(c.g), toByte(c.b), qAlpha(colour));
}

namespace {

// The stages in single precision, for the pixel loop.
struct FastStage {
    float m[9];
    float o[3];
};

inline float clampf(float v)
{
    return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
}

} // namespace

QImage WorkDeskColorFilter::apply(const QImage& picture, const WorkDeskAdjustments& adjustments)
{
    if (activeStages(adjustments).empty() || picture.isNull())
        return picture;
    QImage out;
    applyInto(picture, adjustments, out);
    return out;
}

void WorkDeskColorFilter::applyInto(const QImage& picture, const WorkDeskAdjustments& adjustments, QImage& out)
{
    const std::vector<Stage> stages = activeStages(adjustments);
    if (stages.empty() || picture.isNull()) {
        out = picture;
        return;
    }
    std::vector<FastStage> fast;
    for (const Stage& st : stages) {
        FastStage f{};
        for (int i = 0; i < 9; ++i)
            f.m[i] = float(st.m[size_t(i)]);
        for (int i = 0; i < 3; ++i)
            f.o[i] = float(st.offset[size_t(i)]);
        fast.push_back(f);
    }
    // An opaque picture needs neither unpremultiplying nor premultiplying.
    const bool opaque = !picture.hasAlphaChannel();
    const QImage source = picture.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    const QImage::Format format = opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    // A matching buffer is reused, which spares an allocation on repeated calls. If it shares its
    // pixels with the source, a new image avoids a copy that scanLine() would make just to be
    // overwritten.
    if (out.size() != source.size() || out.format() != format || out.constBits() == source.constBits())
        out = QImage(source.size(), format);
    out.setDevicePixelRatio(picture.devicePixelRatio());
    const int w = source.width();
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = in[x];
            float r = float(qRed(p)), g = float(qGreen(p)), b = float(qBlue(p));
            for (const FastStage& f : fast) {
                // The results wait in variables of their own because all three rows need the old
                // r, g and b.
                const float nr = clampf(f.m[0] * r + f.m[1] * g + f.m[2] * b + f.o[0]);
                const float ng = clampf(f.m[3] * r + f.m[4] * g + f.m[5] * b + f.o[1]);
                const float nb = clampf(f.m[6] * r + f.m[7] * g + f.m[8] * b + f.o[2]);
                r = nr;
                g = ng;
                b = nb;
            }
            // Clamped values are never negative, so adding 0.5 and cutting off rounds to the
            // nearest: 127.5 becomes 128.
            const QRgb c = qRgba(int(r + 0.5f), int(g + 0.5f), int(b + 0.5f), qAlpha(p));
            line[x] = opaque ? (c | 0xFF000000u) : qPremultiply(c);
        }
    }
}

QImage WorkDeskColorFilter::applyWithOpacity(const QImage& picture, const WorkDeskAdjustments& adjustments)
{
    // Converting to ARGB32 undoes any premultiplication, so the alpha can be scaled without
    // touching the colours: alpha 200 at opacity 0.5 becomes 100.
    QImage out = apply(picture, adjustments).convertToFormat(QImage::Format_ARGB32);
    const double opacity = std::clamp(adjustments.opacity, 0.0, 1.0);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), toByte(qAlpha(line[x]) * opacity));
    }
    return out;
}
