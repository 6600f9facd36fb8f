#pragma once

#include <QImage>
#include <QRgb>

#include <array>

// The values of a desk image that change how it is drawn, not its pixels.
struct WorkDeskAdjustments {
    double opacity = 1.0;    // 0.1 .. 1: the alpha is multiplied by it
    double brightness = 0.0; // -0.9 .. 0.9
    double contrast = 0.0;   // -0.9 .. 0.9
    double saturation = 0.0; // -1.5 .. 1.5 (below -1 acts as -1)
    double colorize = 0.0;   // -1 .. 1: hue turned by colorize x 180 degrees

    // Whether hue, saturation, brightness and contrast leave every colour as it is.
    bool colourIsIdentity() const { return brightness == 0.0 && contrast == 0.0 && saturation == 0.0 && colorize == 0.0; }
    bool operator==(const WorkDeskAdjustments&) const = default;
};

// The colour stages of a desk image, from the inside out: hue, saturation,
// brightness, contrast. Each stage is a matrix on red, green and blue (0 ..
// 255, alpha unchanged) whose result is clamped to 0 .. 255 before the next
// stage; opacity comes last and only scales alpha.
class WorkDeskColorFilter {
public:
    // Row-major 3 x 3 matrix plus an offset per channel.
    struct Stage {
        std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::array<double, 3> offset{0, 0, 0};
    };

    // The hue rotation of SVG 1.1's feColorMatrix type hueRotate by h x 180 degrees.
    static Stage hue(double h);
    // t = 1 + 3s for s > 0, else 1 + s, with s raised to at least -1.
    static Stage saturation(double s);
    // +100 b for b > 0, +255 b for b < 0.
    static Stage brightness(double b);
    // f = 259 (255c + 255) / (255 (259 - 255c)); v -> f v + 128 (1 - f).
    static Stage contrast(double c);

    // One colour through the four stages (opacity not applied).
    static QRgb applyColour(QRgb colour, const WorkDeskAdjustments& adjustments);
    // The picture through the four stages, as ARGB32 premultiplied; opacity
    // is left to the painter. An identity gives the picture back unchanged.
    static QImage apply(const QImage& picture, const WorkDeskAdjustments& adjustments);
    // The same into `out`, whose memory is used again when it has the size
    // and format (a slider moving over one picture allocates nothing).
    static void applyInto(const QImage& picture, const WorkDeskAdjustments& adjustments, QImage& out);
    // Opacity too: the alpha of every pixel times `opacity` (for a whole
    // picture made off screen, e.g. by a test or an export of what is shown).
    static QImage applyWithOpacity(const QImage& picture, const WorkDeskAdjustments& adjustments);
};
