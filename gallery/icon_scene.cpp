// Group icons in their states: the placeholder, an inline image, pictures
// from a loopback server as bitmap and SVG, and the fallbacks.
#include "gallery_parts.h"
#include "scenes.h"

#include "widgets/icon.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace tessarin::gallery {
namespace {

// Draws a blue disc with a white bar on a transparent ground and returns it as PNG bytes. The
// buffer writes straight into the returned array.
QByteArray badgePng() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1E88E5));
    p.setPen(Qt::NoPen);
    p.drawEllipse(4, 4, 56, 56);
    p.setBrush(Qt::white);
    p.drawRect(22, 18, 20, 28);
    // Painting has to end before the image is encoded below.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <path d="M24 4 L44 40 H4 Z" fill="#43A047"/><circle cx="24" cy="28" r="6" fill="#FFFFFF"/></svg>)";

// Serves the two pictures on loopback for the scene's life.
class PictureServer final : public QTcpServer {
public:
    explicit PictureServer(QObject* parent) : QTcpServer(parent) {
        // Port 0 lets the system pick a free port. url() reads the chosen port back, so addresses
        // can be built only once the constructor has run.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray head = socket->readAll();
                    // For a request starting "GET /badge.png HTTP/1.1" the second piece is the
                    // path. If there is no such piece, value(1) gives an empty array, which ends
                    // in the 404 answer.
                    const QByteArray target = head.split(' ').value(1);
                    // The SVG is matched by prefix so that "/badge.svg?x" receives the same
                    // picture, while the PNG path must match exactly. This lets the scene ask for
                    // an SVG at an address that doesn't end in .svg.
                    const bool svg = target.startsWith("/badge.svg");
                    const bool png = target == "/badge.png";
                    const QByteArray body = svg ? kSvg : png ? badgePng() : QByteArray();
                    socket->write("HTTP/1.1 " + QByteArray(svg || png ? "200 OK" : "404 Not Found") +
                                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // Closing this way still sends the bytes waiting in the socket; the
                    // disconnected signal then deletes it.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }
};

}  // namespace

QWidget* buildIconScene(const SceneContext& context) {
    auto* scene = new Page;
    auto* server = new PictureServer(scene);
    // A cache of its own that goes with the scene, so every picture is a first download.
    auto dir = std::make_shared<QTemporaryDir>();
    auto* cache = new ImageCache({dir->path()}, nullptr, scene);
    // The services are global, so they are installed before the first icon is made.
    setIconServices({cache, {}});
    const QString inlinePng = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(badgePng().toBase64());
    const bool zh = context.language == QStringLiteral("zh");
    const std::vector<std::pair<QString, QString>> states{
        {QString(), zh ? QStringLiteral("空") : QStringLiteral("empty")},
        {inlinePng, zh ? QStringLiteral("内嵌图片") : QStringLiteral("inline image")},
        {server->url("/badge.png"), zh ? QStringLiteral("位图") : QStringLiteral("bitmap URL")},
        {server->url("/badge.svg"), QStringLiteral("SVG URL")},
        {server->url("/badge.svg?x"), zh ? QStringLiteral(".svg?x 回退") : QStringLiteral(".svg?x falls back")},
        {server->url("/missing.png"), zh ? QStringLiteral("下载失败") : QStringLiteral("failed download")},
    };
    auto* grid = new QGridLayout(scene);
    grid->setContentsMargins(SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl);
    grid->setHorizontalSpacing(SpacingTokens::xl);
    grid->setVerticalSpacing(SpacingTokens::l);
    int column = 0;
    for (const auto& [src, label] : states) {
        int row = 0;
        // Each state fills one column: three sizes in rows 0 to 2, then the caption in row 3.
        for (int size : {28, 32, 48}) {
            auto* icon = new CommonTargetIcon(src);
            icon->setFixedSize(size, size);
            grid->addWidget(icon, row++, column, Qt::AlignCenter);
        }
        grid->addWidget(caption(label), row, column, Qt::AlignHCenter | Qt::AlignTop);
        ++column;
    }
    // The downloads arrive on the event loop.
    QElapsedTimer timer;
    // The wait ends after five seconds at the latest, so a picture that never arrives cannot hang
    // the gallery.
    timer.start();
    // Looks the widgets up afresh on each pass and counts those that already show a file. The
    // target is three sources times three sizes; the address that answers 404 is not part of it.
    const auto pending = [scene] {
        int shown = 0;
        for (auto* widget : scene->findChildren<ImageCacheWidget*>()) shown += widget->shownFile().has_value();
        return shown < 9;  // bitmap, SVG and ".svg?x", three sizes each
    };
    while (pending() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The lambda holds a share of the temporary directory, which keeps the cached files on disk as
    // long as the scene lives. It also clears the global services, since their cache belongs to
    // the scene.
    QObject::connect(scene, &QObject::destroyed, [dir] { setIconServices({}); });
    return scene;
}

}  // namespace tessarin::gallery
