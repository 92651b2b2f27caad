// brolt-simhost: the simulated service host on loopback.
#include "ImageRoutes.h"
#include "SimHost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>

namespace {

// Insets, and the first frame after a move with "b=y" (a neighbour tile), come as one
// 5000 x 5000 JPEG; other frames as usual.
void answerHugePictures(SimHost& host)
{
    // The picture is built and encoded once, so every huge answer sends the same bytes. Each
    // colour steps per 50-pixel block and wraps at 256; for example, x = 150 gives red (3 × 2) %
    // 256 = 6.
    QImage big(5000, 5000, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(big.scanLine(y));
        for (int x = 0; x < big.width(); ++x)
            line[x] = qRgb((x / 50) * 2 % 256, (y / 50) * 2 % 256, ((x + y) / 100) * 3 % 256);
    }
    const QByteArray huge = ImageRoutes::jpeg(big);
    // The script replaces every answer for "iserv:p". It holds host by reference, which main's
    // host outlives.
    host.script(QStringLiteral("iserv:p"), [&host, huge](const HostRequest& r) {
        // The log read here does not yet hold this request.
        if (r.value(QStringLiteral("inset")) == QLatin1String("1") || host.frameFollowsBlockingMove())
            return HostReply::jpeg(huge);
        const QImage frame = ImageRoutes::videoFrame(host.world(), r.value(QStringLiteral("s")),
                                                     r.value(QStringLiteral("ps")).toInt());
        // A null frame is answered with a 404.
        return frame.isNull() ? HostReply::notFound() : HostReply::jpeg(ImageRoutes::jpeg(frame));
    });
}

} // namespace

int main(int argc, char** argv)
{
    // Pictures are rendered with QPainter on QImage, which needs a GUI application object.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brolt-simhost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated microscope service host on 127.0.0.1"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                  QStringLiteral("port"), QStringLiteral(DEFAULT_PORT));
    parser.addOption(portOption);
    QCommandLineOption hugeOption(QStringLiteral("test-huge-pictures"),
                                  QStringLiteral("For memory tests: answer every focus-stack inset and every frame "
                                                 "that follows a move with \"b=y\" (a neighbour tile) with a "
                                                 "valid 5000 x 5000 JPEG."));
    parser.addOption(hugeOption);
    QCommandLineOption latencyOption(QStringLiteral("latency"),
                                     QStringLiteral("Answer as a far-away host: every reply reaches the client this "
                                                    "many milliseconds after it is ready (0 to 60000)."),
                                     QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOption(latencyOption);
    parser.process(app);

    bool ok = false;
    // toUInt fails on text that is not an unsigned number. Port 0 passes and lets the system
    // choose, and hostField then shows the chosen port.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "brolt-simhost: bad port\n");
        return 2;
    }
    const uint latency = parser.value(latencyOption).toUInt(&ok);
    if (!ok || latency > 60000) {
        std::fprintf(stderr, "brolt-simhost: bad latency\n");
        return 2;
    }
    SimHost host;
    host.setLatency(int(latency));
    // listen returns 0 when binding fails.
    if (!host.listen(quint16(port))) {
        std::fprintf(stderr, "brolt-simhost: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // The script is installed before the event loop runs, so no request is served without it.
    if (parser.isSet(hugeOption))
        answerHugePictures(host);
    // The line is flushed at once, so a program reading this output through a pipe sees the
    // address before any request.
    std::printf("brolt-simhost listening on %s\n", qPrintable(host.hostField()));
    std::fflush(stdout);
    // Exit code 2 means bad arguments and 1 means the port could not be bound; otherwise the code
    // is whatever the event loop returns.
    return app.exec();
}
