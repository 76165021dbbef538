#pragma once
#include <QImage>

// Where printed paper goes: the renderer hands over the paper in strips as it is printed, and
// says where it was cut. A picture file, a window roll or a test collects them.
namespace render {

// The printable width of an 80 mm roll at 203 dpi.
inline constexpr int kPaperWidth = 576;

class PaperSink {
public:
    virtual ~PaperSink() = default;
    // The next stretch of paper: kPaperWidth dots wide and `height` tall, 8-bit grey (0 black,
    // 255 white). A null image is that much blank paper.
    virtual void Strip(const QImage& image, int height) = 0;
    // The cutter cut the paper after everything so far.
    virtual void Cut() = 0;
};

} // namespace render
