// Renders the application's logo picture from its SVG at build time:
// render_logo <in.svg> <out.png> [size].
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Exits with 2 for missing arguments, 1 when the SVG cannot be read or the PNG cannot be written,
// and 0 otherwise, so a build step can stop on failure.
int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_logo <in.svg> <out.png> [size]\n");
        return 2;
    }
    const int size = argc > 3 ? std::atoi(argv[3]) : 256;
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "render_logo: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the drawing leaves gaps.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    // Painting must be finished before the image is saved.
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "render_logo: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
