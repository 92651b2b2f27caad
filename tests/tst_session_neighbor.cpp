// The neighbour mosaic and the calibration correction against the simulated host.
#include "BoxCloser.h"
#include "ImageRoutes.h"
#include "SessionFixture.h"
#include "VideoWindow.h"

#include <QComboBox>

#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>

// Qt Test runs each private slot in declaration order, and a slot whose name ends in _data
// supplies the rows for the slot of the same name without that suffix. A SessionFixture is built
// anew in each test, so no host state carries over between them.
class TestSessionNeighbor : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before any test slot.
    void initTestCase();
    void mosaicAndCalibrationLoop();
    void scanEnds_data();
    void scanEnds();
    void frameNotDecoded_data();
    void frameNotDecoded();
    void correctionRefused_data();
    void correctionRefused();
    void correctionAfterStalledRequest_data();
    void correctionAfterStalledRequest();
    void correctionReplies_data();
    void correctionReplies();
    void correctionNearEdge();
    void correctionAfterClickedDestination();
    void videoSizeStopsScan_data();
    void videoSizeStopsScan();
};

namespace {

// A scan counts as over only when all four hold: the index is negative, the button is enabled
// again, and neither the stage move nor the neighbour picture request is busy. A check on the
// index alone could pass while the last reply is still in flight.
bool scanDone(Session* s)
{
    return s->neighborIndex < 0 && s->neighborButton->isEnabled() && !s->neighMoveConn.isBusy()
           && !s->neighborJPEG.request()->isBusy();
}

// The whole-slide pixel at which the camera shows stage point p of "heart21" on "dark".
QPointF truePixel(World& w, const CoordinateTriple& p)
{
    // Only x and y take part: z is dropped before the slide placement and fiducials map the point.
    const QPointF stage(p.x, p.y);
    return w.slide(QStringLiteral("heart21"))->fiducials().stageToPixel(w.slidePoint("dark", "heart21", stage));
}

// Chebyshev distance between where the view's own calibration draws s->physical and where the
// camera really shows it. For example, a gap of (3, -9) pixels gives 9.
double pixelError(World& w, Session* s)
{
    const QPointF shown = s->highRes->physicalToImagePixel(s->physical);
    const QPointF d = shown - truePixel(w, s->physical);
    return std::max(std::abs(d.x()), std::abs(d.y()));
}

// Sends press, one move and release with sendEvent, so the widget handles the whole drag before
// this returns. The single move carries the full distance in one step.
void drag(QWidget* w, QPoint from, QPoint to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &move);
    QApplication::sendEvent(w, &release);
}

} // namespace

void TestSessionNeighbor::initTestCase()
{
    // These are registered under the reference spellings that the signal signatures use, so spies
    // and queued signals can carry these argument types.
    qRegisterMetaType<CoordinateTriple>("CoordinateTriple&");
    qRegisterMetaType<QImage>("QImage&");
}

// "dark" holds "heart21" off its calibration: the mosaic shows where the stage really is, the
// user drags the view there, and the correction makes the view agree with the camera.
void TestSessionNeighbor::mosaicAndCalibrationLoop()
{
    SessionFixture f(QStringLiteral("dark"));
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    World& w = f.host->world();
    // This precondition makes the final check of 2 pixels or less meaningful: without a visible
    // error, a correction that did nothing would still pass.
    QVERIFY2(pixelError(w, s) > 8, "the slide should sit visibly off its calibration");

    // The log is cleared so the counts below cover only the scan.
    f.host->clearLog();
    // The scan's centre, to which its last move must return.
    const float cx = s->physical.x, cy = s->physical.y;
    s->neighborButton->click();
    // The click disables the grab button at once, before any reply arrives.
    QVERIFY(!s->frameGrabButton->isEnabled());
    // A video frame arriving during the scan gives no control back.
    QVERIFY(QTest::qWaitFor([&] { return s->neighborIndex < 30; }, 30000));
    QSignalSpy videoFrames(&s->videoJPEG, &MyWebJPEG::newImageAvailable);
    s->videoJPEG.get();
    QVERIFY(videoFrames.wait(30000));
    QVERIFY(s->neighborBusy());
    // The mid-scan frame must not have re-enabled any of the three buttons.
    QVERIFY(!s->frameGrabButton->isEnabled() && !s->neighborButton->isEnabled() && !s->correctButton->isEnabled());
    QCOMPARE(s->statusBar()->currentMessage(), QStringLiteral("Acquiring Neighbor Image..."));
    // A press while the scan runs, were the button enabled, changes nothing.
    s->neighborButton->setEnabled(true);
    s->neighborButton->click();
    QVERIFY(QTest::qWaitFor([&] { return scanDone(s); }, 120000));

    // 36 blocking moves in reading order over 5 x 7 fields of 5120 x 3840, then the centre.
    const auto moves = f.host->requests(QStringLiteral("iserv:m"));
    // 35 tiles plus the return to the centre. Any extra or missing move fails here.
    QCOMPARE(moves.size(), 36);
    for (int k = 0; k < 36; ++k) {
        // k % 5 - 2 gives columns -2 to 2 and k / 5 - 3 gives rows -3 to 3. For example, k = 0 is
        // (cx - 10240, cy - 11520), k = 34 is (cx + 10240, cy + 11520), and k = 35 is the centre
        // again.
        const float x = k == 35 ? cx : cx + float(k % 5 - 2) * 5120.0f;
        const float y = k == 35 ? cy : cy + float(k / 5 - 3) * 3840.0f;
        QCOMPARE(moves[k].value("b"), QStringLiteral("y"));
        // The host receives the coordinates in %f form, six decimals, from the float widened to
        // double.
        QCOMPARE(moves[k].value("x"), QString::asprintf("%f", double(x)));
        QCOMPARE(moves[k].value("y"), QString::asprintf("%f", double(y)));
    }
    // The auth value of a mid-scan move must belong to the guest's session on "dark".
    QVERIFY(w.checkRequest(QStringLiteral("session"), "guest", "dark", moves[20].value("auth")));
    // 35 tiles and the centre frame give 36, plus the frame asked for during the scan.
    QCOMPARE(f.host->count(QStringLiteral("iserv:p")), 36 + 1);       // and the video frame
    // Tiles are numbered 1 to 35, and each must hold a picture.
    for (int k = 1; k <= 35; ++k)
        QVERIFY2(!s->neighborVideo->tile(k)->display.isNull(), qPrintable(QString::number(k)));
    QVERIFY(s->neighborVideo->isVisible());
    QVERIFY(s->highRes->showSelection);
    // The selection spans the outer tile centres: 2 columns of 5120 give 10240, and 3 rows of 3840
    // give 11520.
    QCOMPARE(s->highRes->selA, s->highRes->physicalToImagePixel(CoordinateTriple(cx - 10240, cy - 11520, 0)));
    QCOMPARE(s->highRes->selB, s->highRes->physicalToImagePixel(CoordinateTriple(cx + 10240, cy + 11520, 0)));
    QVERIFY(s->correctButton->isEnabled() && s->refPreviewButton->isEnabled());
    // The scan's status message is cleared when it ends.
    QCOMPARE(s->statusBar()->currentMessage(), QString());

    // The view moves by twice the mouse distance: drag it by about half the slide's offset.
    const QPoint offset = w.placements.value(QStringLiteral("heart21.dark"));
    QVERIFY(!offset.isNull());
    const QPoint from(150, 150);
    // The mouse moves by half the offset. For an offset of (17, 9), x truncates to 8 and y rounds
    // up to 5, so the view moves by (16, 10).
    drag(s->highRes, from, from + QPoint(offset.x() / 2, (offset.y() + 1) / 2));
    // Created before the click, so it records the message box that the click opens.
    BoxCloser boxes;
    s->correctButton->click();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Correction Successful."));
    // Exactly one calibration correction request reaches the host.
    QCOMPARE(f.host->count(QStringLiteral("icount:ca")), 1);

    s->refPreviewButton->click();
    // Refresh Preview reloads the calibration; the error is measured only once the move and the
    // fixture are idle.
    QVERIFY(QTest::qWaitFor([&] { return !s->moveConn.isBusy() && f.idle(); }, 10000));
    QVERIFY(f.waitIdle());
    QVERIFY2(pixelError(w, s) <= 2, qPrintable(QString::number(pixelError(w, s))));
}

void TestSessionNeighbor::scanEnds_data()
{
    // The route to fail, its HTTP status and body, and the text expected in System Info.
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");
    QTest::newRow("frame fails") << "iserv:p" << 500 << QByteArray("<html>error</html>") << "video frame";
    // A 200 reply whose body is "-N" counts as a refused move.
    QTest::newRow("move refused") << "iserv:m" << 200 << QByteArray("-N") << "did not make a move";
    QTest::newRow("move fails") << "iserv:m" << 503 << QByteArray() << "did not make a move";
}

void TestSessionNeighbor::scanEnds()
{
    QFETCH(QString, route);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    SessionFixture f(QStringLiteral("tall"));
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    // Every request on that route gets this reply, so the scan's first request of that kind fails.
    f.host->scriptReply(route, status, body);
    f.host->clearLog();
    // A selection left from an earlier mosaic must be hidden once a scan ends early.
    s->highRes->setSelection(0, 0, 1000, 1000);       // an earlier mosaic's
    s->neighborButton->click();
    QVERIFY(QTest::qWaitFor([&] { return scanDone(s); }, 10000));
    // The short wait lets any late request reach the log before the counts are read.
    QTest::qWait(50);
    // The scan stops after its first move, whichever route failed.
    QCOMPARE(f.host->count(QStringLiteral("iserv:m")), 1);
    // A frame where the stage stopped ends the scan (after the failed tile's, when it failed).
    QCOMPARE(f.host->count(QStringLiteral("iserv:p")), route == QLatin1String("iserv:p") ? 2 : 1);
    QVERIFY(s->sysInfoBox->toPlainText().contains(line));
    QVERIFY(s->frameGrabButton->isEnabled());
    QCOMPARE(s->statusBar()->currentMessage(), QString());
    // The earlier selection is hidden.
    QVERIFY(!s->highRes->showSelection);
    BoxCloser boxes;
    s->correctButton->click();
    QVERIFY(boxes.waitFor(1));
    // After a cut-short scan, the correction is refused with this text and no request.
    QCOMPARE(boxes.seen[0].text, QStringLiteral("The last neighbor scan did not finish.\n"
                                                "Click the \"Display Neighbor\" button again."));
}

void TestSessionNeighbor::frameNotDecoded_data()
{
    QTest::addColumn<int>("step");              // whose frame does not decode
    QTest::addColumn<bool>("complete");
    // Tiles are counted down from 35, so tile 1 is the last one fetched. Step 0 is the frame of
    // the return to the centre.
    QTest::newRow("tile 20") << 20 << false;
    QTest::newRow("tile 1, the last") << 1 << false;
    QTest::newRow("the return to the centre") << 0 << true;
}

// A tile whose reply does not decode stays empty and the scan goes on, but no correction is
// measured against that mosaic. The frame of the return to the centre is no tile.
void TestSessionNeighbor::frameNotDecoded()
{
    QFETCH(int, step);
    QFETCH(bool, complete);
    SessionFixture f(QStringLiteral("dark"));
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    World& w = f.host->world();
    // Counts the frames that follow a blocking move: 35 tiles, then the centre.
    int tileFrames = 0;
    f.host->script(QStringLiteral("iserv:p"), [&](const HostRequest& r) {
        // 35 - tileFrames++ names the tile of each frame. The first frame is tile 35, and the 16th
        // frame is tile 20 (tileFrames 15). Step 0 matches the 36th frame, the return.
        if (f.host->frameFollowsBlockingMove() && 35 - tileFrames++ == step)
            return HostReply::jpeg(QByteArrayLiteral("not a picture"));
        // Every other frame is rendered from the simulated world for the requested scope and size
        // code.
        return HostReply::jpeg(ImageRoutes::jpeg(
            ImageRoutes::videoFrame(w, r.value(QStringLiteral("s")), r.value(QStringLiteral("ps")).toInt())));
    });
    f.host->clearLog();
    s->neighborButton->click();
    QVERIFY(QTest::qWaitFor([&] { return scanDone(s); }, 120000));
    // All 36 frames were still asked for: a bad decode does not stop the scan.
    QCOMPARE(tileFrames, 36);
    QCOMPARE(f.host->count(QStringLiteral("iserv:m")), 36);
    for (int k = 1; k <= 35; ++k)
        QCOMPARE(s->neighborVideo->tile(k)->display.isNull(), k == step);
    QVERIFY(s->highRes->showSelection);
    QVERIFY(s->correctButton->isEnabled());
    QCOMPARE(s->statusBar()->currentMessage(), QString());
    // neighborsDone is false when a tile could not be read.
    QCOMPARE(s->neighborsDone, complete);

    BoxCloser boxes;
    s->correctButton->click();
    QVERIFY(boxes.waitFor(1));
    QTest::qWait(50);
    // Only a complete mosaic sends a correction request.
    QCOMPARE(f.host->count(QStringLiteral("icount:ca")), complete ? 1 : 0);
    QCOMPARE(boxes.seen[0].title, complete ? QStringLiteral("Correction Successful.") : QStringLiteral("Correction failed."));
    if (!complete) {
        QCOMPARE(boxes.seen[0].text, QStringLiteral("A tile of the last neighbor scan could not be read.\n"
                                                    "Click the \"Display Neighbor\" button again."));
        // A scan cut short after it says so instead.
        f.host->scriptReply(QStringLiteral("iserv:m"), 200, QByteArray("-N"));
        s->neighborButton->click();
        QVERIFY(QTest::qWaitFor([&] { return scanDone(s); }, 10000));
        s->correctButton->click();
        QVERIFY(boxes.waitFor(2));
        QVERIFY2(boxes.seen[1].text.startsWith(QStringLiteral("The last neighbor scan did not finish.")),
                 qPrintable(boxes.seen[1].text));
    }
}

void TestSessionNeighbor::correctionRefused_data()
{
    QTest::addColumn<bool>("mosaic");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("slide");
    QTest::addColumn<QString>("text");
    // "3O.5" holds the letter O, "L0001" is the library-slide row, and "reload" keeps the
    // calibration request pending for a minute.
    QTest::newRow("no mosaic yet") << false << "" << ""
                                   << "You haven't clicked the \"Display Neighbor\" button yet.";
    QTest::newRow("field not a number") << true << "3O.5" << "" << "The X and Y fields must hold numbers.";
    QTest::newRow("previews on a library slide") << true << "" << "L0001"
                                                 << "The previews do not show the slide under the microscope.";
    QTest::newRow("calibration on its way") << true << "" << "reload" << "The slide's calibration is still being read.";
}

void TestSessionNeighbor::correctionRefused()
{
    QFETCH(bool, mosaic);
    QFETCH(QString, x);
    QFETCH(QString, slide);
    QFETCH(QString, text);
    SessionFixture f(QStringLiteral("dark"));
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    // This stands for a finished mosaic at the current position without running a scan.
    s->neighborsDone = mosaic;
    s->neighborCentre = s->physical;
    if (!x.isEmpty())
        s->xCoord->setText(x);
    if (slide == QLatin1String("reload")) {
        // The calibration reply is held for 60 s. The correct button is enabled while it waits, so
        // the refusal must come from the calibration check.
        f.host->setDelay(QStringLiteral("/fiducials/"), 60000);
        s->refPreviewButton->click();
        QVERIFY(QTest::qWaitFor([&] { return s->correctButton->isEnabled(); }, 10000));
    } else if (!slide.isEmpty()) {
        s->curSlide = slide;
    }
    BoxCloser boxes;
    s->correctButton->click();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Correction failed."));
    QVERIFY2(boxes.seen[0].text.startsWith(text), qPrintable(boxes.seen[0].text));
    // A refusal leaves no correction connection running.
    QVERIFY(!s->calibConn.isBusy());
    QTest::qWait(50);
    // The 50 ms wait shows that no request followed the refusal late.
    QCOMPARE(f.host->count(QStringLiteral("icount:ca")), 0);
}

void TestSessionNeighbor::correctionAfterStalledRequest_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("calibration") << QStringLiteral("/fiducials/");
    QTest::newRow("picture") << QStringLiteral("/whole_slides/");
}

// A calibration or picture request that the host never answers holds the slide view back only
// until "Refresh Preview" asks again: that one comes, the picture is shown and the correction
// goes ahead.
void TestSessionNeighbor::correctionAfterStalledRequest()
{
    QFETCH(QString, route);
    SessionFixture f(QStringLiteral("dark"));
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    HighResPreview* v = s->highRes;
    const bool calibration = route == QLatin1String("/fiducials/");
    // held is the request the host stalls on, and other is the one it answers.
    MyHTTP* held = calibration ? &v->newFiducials : v->jpeg.request();
    MyHTTP* other = calibration ? v->jpeg.request() : &v->newFiducials;
    s->neighborsDone = true;
    s->neighborCentre = s->physical;
    // A delay of 600 s is never reached within the test's waits.
    f.host->setDelay(route, 600000);
    f.host->clearLog();
    s->refPreviewButton->click();
    // Waits until the answered request is done and exactly one stalled request is logged.
    QVERIFY(QTest::qWaitFor(
        [&] { return s->correctButton->isEnabled() && !other->isBusy() && f.host->requests(route).size() == 1; },
        10000));
    QVERIFY(held->isBusy() && v->pixmap.isNull());
    // The calibration counts as read only in the row where the picture, not the calibration, was
    // held.
    QCOMPARE(v->calibrationRead(), !calibration);
    const QList<SimHost::LogEntry> stalled = f.host->requests(route);

    // With the delay gone, the second Refresh Preview must ask the same path again.
    f.host->setDelay(route, 0);
    f.host->clearLog();
    s->refPreviewButton->click();
    QVERIFY(f.waitIdle());
    const QList<SimHost::LogEntry> asked = f.host->requests(route);
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked[0].path, stalled[0].path);
    QVERIFY(v->calibrationRead() && !v->pixmap.isNull());

    BoxCloser boxes;
    s->correctButton->click();
    QVERIFY(boxes.waitFor(1));
    // The Information icon marks a successful correction.
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Information);
    QCOMPARE(f.host->count(QStringLiteral("icount:ca")), 1);
}

void TestSessionNeighbor::correctionReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("icon");      // 0: no box
    QTest::addColumn<QString>("text");
    // In the "+" row the slide name keeps its literal "S%1", with no substitution.
    QTest::newRow("+") << 200 << QByteArray("+OK") << int(QMessageBox::Information)
                       << "The Kelvry system has successfully reset the calibration for the slide S%1.\n"
                          "The translation terms are as follows:\n\n       dx: ";
    QTest::newRow("-F") << 200 << QByteArray("-F") << int(QMessageBox::Warning)
                        << "The Kelvry system cannot reset calibration temporarily, please try again later or "
                           "contact system administrator.";
    QTest::newRow("-N") << 200 << QByteArray("-N\n") << int(QMessageBox::Warning) << "Cannot open fiducial file.";
    // A "-Q" reply shows no box at all.
    QTest::newRow("-Q") << 200 << QByteArray("-Q") << 0 << "";
    // A 500 status is reported as unreachable even though the body reads "-F", so the status is
    // checked before the body.
    QTest::newRow("error page") << 500 << QByteArray("<html><body>-F</body></html>") << int(QMessageBox::Warning)
                                << "The Kelvry system could not be reached";
}

// Unchanged fields send no offset; a slide whose name holds a placeholder keeps it.
void TestSessionNeighbor::correctionReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, icon);
    QFETCH(QString, text);
    SessionFixture f(QStringLiteral("dark"));
    // Set before openAndSettle, so the session uses "S%1" as its current slide.
    f.info.scope.slides = QStringList{QStringLiteral("S%1"), QStringLiteral("heart21")};
    f.info.scope.wireSlides = {QByteArrayLiteral("S%1"), QByteArrayLiteral("heart21")};
    f.host->scriptReply(QStringLiteral("icount:ca"), status, body);
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    // The mosaic centre equals the current position and the fields are untouched, so the request
    // carries xc=0 and yc=0.
    s->neighborsDone = true;
    s->neighborCentre = s->physical;
    BoxCloser boxes;
    s->correctButton->click();
    // The status message is set as soon as the button is clicked, before any reply.
    QCOMPARE(s->statusBar()->currentMessage(),
             QStringLiteral("The Kelvry system is correcting calibration, please be patient..."));
    // The "-Q" row expects no box, so its condition needs only the connection to be idle.
    QVERIFY(QTest::qWaitFor([&] { return !s->calibConn.isBusy() && boxes.seen.size() >= (icon ? 1 : 0); }, 5000));
    QTest::qWait(50);
    // The % of the slide name goes out percent-encoded as %25, and the offsets carry four
    // decimals.
    QCOMPARE(f.queries(QStringLiteral("icount:ca")),
             QList<QByteArray>{"f=ca&xc=0.0000&yc=0.0000&l=guest&sli=S%251&sc=dark"});
    QCOMPARE(s->statusBar()->currentMessage(), QStringLiteral("Ready."));
    QCOMPARE(boxes.seen.size(), icon ? 1 : 0);
    if (!icon)
        return;
    QCOMPARE(int(boxes.seen[0].icon), icon);
    QVERIFY2(boxes.seen[0].text.startsWith(text), qPrintable(boxes.seen[0].text));
    // The fields' four decimals may leave a fraction of a unit: "-0.0000 mm" is fine.
    static const QRegularExpression terms(QStringLiteral("dx: -?0\\.0000 mm \\(0 Pixel\\)\n       dy: -?0\\.0000 mm \\(0 Pixel\\)$"));
    if (body == "+OK")
        QVERIFY2(boxes.seen[0].text.contains(terms), qPrintable(boxes.seen[0].text));
}

// Near the slide's edge the view's centre is held on the image: the offset is measured on the
// image itself. The mosaic at pixel (80, 548), the view dragged from it to (173, 548): the drag
// starts from the held centre, x 191. 93, where holding either end would give -18 or 111.
void TestSessionNeighbor::correctionNearEdge()
{
    SessionFixture f(QStringLiteral("dark"));
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    HighResPreview* v = s->highRes;
    // The pixel (80, 548) lies near the slide's edge; the next check confirms that it maps back
    // exactly.
    const CoordinateTriple centre = v->pixelToPhysical(QPoint(80, 548));
    QCOMPARE(v->physicalToImagePixel(centre), QPoint(80, 548));
    s->neighborsDone = true;
    s->neighborCentre = centre;
    // A copy is passed, so centre stays at the mosaic's place.
    CoordinateTriple at = centre;
    v->setLocation(at);
    // The mouse moves 9 pixels left, so the view moves 18: from the held centre, 191 - 18 = 173.
    drag(v, QPoint(150, 150), QPoint(141, 150));
    BoxCloser boxes;
    s->correctButton->click();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(f.queries(QStringLiteral("icount:ca")),
             QList<QByteArray>{"f=ca&xc=93.0000&yc=0.0000&l=guest&sli=heart21&sc=dark"});
}

// A destination clicked on the overview before the scan is not the mosaic's place: once the
// scan is over, the view and the fields show its centre, and only a drag makes an offset.
void TestSessionNeighbor::correctionAfterClickedDestination()
{
    SessionFixture f(QStringLiteral("tall"));
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    // Settled means the grab button is back, no move is running and the fixture is idle.
    auto settled = [&] { return s->frameGrabButton->isEnabled() && !s->moveConn.isBusy() && f.idle(); };
    // The fields are in units of 0.0001 of the stage's: 33.5872 becomes 335872, as the check below
    // shows.
    s->xCoord->setText(QStringLiteral("33.5872"));
    s->yCoord->setText(QStringLiteral("23.8797"));
    s->frameGrabButton->click();
    QVERIFY(QTest::qWaitFor(settled, 20000));
    s->AFButton->click();
    QVERIFY(QTest::qWaitFor(settled, 20000));
    const CoordinateTriple a = s->physical;
    // After the grab and the AFButton click, the stage is within 2 units of the typed place.
    QVERIFY(std::abs(a.x - 335872.0f) < 2 && std::abs(a.y - 238797.0f) < 2);

    // A click on the overview sets a destination elsewhere, and the x field shows it (above 39).
    QTest::mouseClick(s->lowRes, Qt::LeftButton, {}, s->lowRes->physicalToPixel(CoordinateTriple(395144, 278268, 0)));
    QVERIFY2(s->xCoord->text().toDouble() > 39, qPrintable(s->xCoord->text()));
    s->neighborButton->click();
    QVERIFY(QTest::qWaitFor([&] { return scanDone(s); }, 120000));
    // After the scan, the view, the overview's destination and both fields are back at a, not at
    // the clicked point.
    QCOMPARE(s->highRes->location.x, a.x);
    QCOMPARE(s->highRes->location.y, a.y);
    QCOMPARE(s->lowRes->destination.x, a.x);
    QCOMPARE(s->xCoord->text(), QString::asprintf("%.4f", double(a.x) * 0.0001));
    QCOMPARE(s->yCoord->text(), QString::asprintf("%.4f", double(a.y) * 0.0001));

    BoxCloser boxes;
    // Clicks Correct, waits for the nth box, and returns the last sent xc and yc. If the box or
    // the request count is off, it returns NaN, and the abs checks fail because any comparison
    // with NaN is false.
    auto correction = [&](int n) {
        s->correctButton->click();
        if (!boxes.waitFor(n))
            return QPointF(qQNaN(), qQNaN());
        const auto sent = f.host->requests(QStringLiteral("icount:ca"));
        if (sent.size() != n)
            return QPointF(qQNaN(), qQNaN());
        return QPointF(sent.last().value("xc").toDouble(), sent.last().value("yc").toDouble());
    };
    f.host->clearLog();
    const QPointF still = correction(1);
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Correction Successful."));
    // With no drag, the offset sent is within one unit of zero.
    QVERIFY2(std::abs(still.x()) <= 1 && std::abs(still.y()) <= 1,
             qPrintable(QString("%1 %2").arg(still.x()).arg(still.y())));

    // The view moves by twice the mouse distance.
    drag(s->highRes, QPoint(150, 150), QPoint(170, 135));
    const QPointF dragged = correction(2);
    QVERIFY2(std::abs(dragged.x() - 40) <= 1 && std::abs(dragged.y() + 30) <= 1,
             qPrintable(QString("%1 %2").arg(dragged.x()).arg(dragged.y())));
}

void TestSessionNeighbor::videoSizeStopsScan_data()
{
    QTest::addColumn<int>("moveDelay");
    QTest::addColumn<int>("tilesBefore");      // tiles in before the size is chosen
    // Moves of 300 ms let 4 frames in first. A move the host never answers lets none in.
    QTest::newRow("slow moves") << 300 << 4;
    QTest::newRow("a move the host stalls on") << 600000 << 0;
}

// A new video size stops the scan, and the frame it asks for gives the controls back: no
// correction against a part of a mosaic, and no stage command crossing the scan's moves.
void TestSessionNeighbor::videoSizeStopsScan()
{
    QFETCH(int, moveDelay);
    QFETCH(int, tilesBefore);
    SessionFixture f(QStringLiteral("dark"));
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    World& w = f.host->world();
    bool released = false;          // the frame of the new size is held until then
    f.host->script(QStringLiteral("iserv:p"), [&](const HostRequest& r) {
        // Frames of size code 1 are served at once. Any other size is held until released is set.
        const int code = r.value(QStringLiteral("ps")).toInt();
        HostReply reply = HostReply::jpeg(ImageRoutes::jpeg(ImageRoutes::videoFrame(w, r.value(QStringLiteral("s")), code)));
        if (code != 1)
            reply.ready = [&released](HostReply&) { return released; };
        return reply;
    });
    f.host->clearLog();
    f.host->setDelay(QStringLiteral("iserv:m"), moveDelay);
    s->neighborButton->click();
    // The size is changed only while a scan move is in flight.
    QVERIFY(QTest::qWaitFor([&] {
        return f.host->count(QStringLiteral("iserv:p")) >= tilesBefore && s->neighMoveConn.isBusy();
    }, 20000));

    BoxCloser boxes;
    // Called directly because the button is disabled during the scan.
    s->handleCorrectButton();           // as a click would, were the button enabled
    QVERIFY(boxes.waitFor(1));
    QVERIFY2(boxes.seen[0].text.startsWith(QStringLiteral("The neighbor scan is still running.")),
             qPrintable(boxes.seen[0].text));

    QComboBox* sizes = s->videoWindow->videoResComboBox;
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand as a user's
    // choice would be.
    sizes->setCurrentIndex(1);
    emit sizes->activated(1);
    // The stop is logged and takes effect at once, before any reply arrives.
    QVERIFY(s->sysInfoBox->toPlainText().contains(QStringLiteral("Neighbor scan stopped: the video size was changed.")));
    QVERIFY(!s->neighborBusy());
    QVERIFY(QTest::qWaitFor([&] {
        const QList<QByteArray> frames = f.queries(QStringLiteral("iserv:p"));
        return !frames.isEmpty() && frames.last().contains("ps=2");
    }, 10000));
    QTest::qWait(50);
    // While the new size's frame is held, the controls stay off.
    QVERIFY(!s->frameGrabButton->isEnabled() && !s->correctButton->isEnabled());
    released = true;
    QVERIFY(QTest::qWaitFor([&] { return s->frameGrabButton->isEnabled(); }, 10000));
    const int moves = f.host->count(QStringLiteral("iserv:m"));
    // Four move delays, at most 1200 ms, with no new move sent.
    QTest::qWait(4 * qMin(moveDelay, 300));
    QCOMPARE(f.host->count(QStringLiteral("iserv:m")), moves);
    QVERIFY(s->correctButton->isEnabled());
    s->correctButton->click();
    QVERIFY(boxes.waitFor(2));
    QVERIFY2(boxes.seen[1].text.startsWith(QStringLiteral("The last neighbor scan did not finish.")),
             qPrintable(boxes.seen[1].text));
    // A stopped scan sends no correction request.
    QCOMPARE(f.host->count(QStringLiteral("icount:ca")), 0);

    // The stalled move was given up: the next scan takes all its tiles.
    f.host->setDelay(QStringLiteral("iserv:m"), 0);
    f.host->clearLog();
    s->neighborButton->click();
    QVERIFY(QTest::qWaitFor([&] { return scanDone(s); }, 30000));
    // All 36 moves are sent, so the given-up move blocks nothing.
    QCOMPARE(f.host->count(QStringLiteral("iserv:m")), 36);
    QVERIFY(s->neighborsDone);
}

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestSessionNeighbor)
#include "tst_session_neighbor.moc"
