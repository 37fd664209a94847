// Draws the icon theme's sizes from the picture of the window's icon:
//   zirpel-icons OUT_DIR SIZE...   writes OUT_DIR/zirpel-SIZE.png
// Multiples of the picture's 32 pixels keep its pixels sharp; other sizes
// are filtered.
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/zirpel.xpm"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zirpel-icons OUT_DIR SIZE...\n");
        return 2;
    }
    const QImage picture(zirpel_xpm);
    if (picture.isNull()) {
        std::fprintf(stderr, "zirpel-icons: the icon's picture cannot be read\n");
        return 1;
    }
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "zirpel-icons: bad size %s\n", argv[i]);
            return 2;
        }
        const Qt::TransformationMode mode =
            size % source.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
        const QImage icon = source.scaled(size, size, Qt::IgnoreAspectRatio, mode);
        const std::string path = std::string(argv[1]) + "/zirpel-" + argv[i] + ".png";
        if (!icon.save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "zirpel-icons: %s cannot be written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
