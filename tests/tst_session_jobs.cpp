// The acquisition rectangle, its point count and job creation.
#include "BoxCloser.h"
#include "ControlSession.h"
#include "RawPeer.h"
#include "SessionFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>

// Qt Test runs each private slot as a test case: initTestCase runs once first, and every slot
// ending in _data fills the table of rows that the slot of the same name then runs once per row.
class TestSessionJobs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void count_data();
    void count();
    void corners();
    void jobRequest();
    void filteredJob();
    void libraryFilteredJob();
    void filteredJobWithoutPicture();
    void jobReplies_data();
    void jobReplies();
    void filteredJobNotTaken_data();
    void filteredJobNotTaken();
};

namespace {

// The X and Y fields are filled before the click because the corner button reads them at click
// time. Whatever the fields hold when it is pressed becomes the corner, or is refused.
void setCorner(Session& s, QPushButton* button, const QString& x, const QString& y)
{
    s.xCoord->setText(x);
    s.yCoord->setText(y);
    button->click();
}

// The top left corner (PushButton6) goes first and the bottom right (PushButton7) second.
// QString::number writes the shortest form of each double, so 36.835 is typed as "36.835".
void setArea(Session& s, double x1, double y1, double x2, double y2)
{
    setCorner(s, s.PushButton6, QString::number(x1), QString::number(y1));
    setCorner(s, s.PushButton7, QString::number(x2), QString::number(y2));
}

// The "x,y;" items of a point string.
QList<QPointF> points(const QString& text)
{
    QList<QPointF> out;
    // SkipEmptyParts drops the empty item after a trailing ';', so "1,2;3,4;" gives two points.
    for (const QString& item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList xy = item.split(QLatin1Char(','));
        // value() yields an empty string for a missing part, which converts to 0. An item "5"
        // becomes (5,0) instead of failing.
        out.append(QPointF(xy.value(0).toDouble(), xy.value(1).toDouble()));
    }
    return out;
}

} // namespace

void TestSessionJobs::initTestCase()
{
    // The types are registered under the reference spellings used in signal signatures, so the
    // meta-object system can match arguments declared as CoordinateTriple& or QImage&.
    qRegisterMetaType<CoordinateTriple>("CoordinateTriple&");
    qRegisterMetaType<QImage>("QImage&");
}

void TestSessionJobs::count_data()
{
    // count() passes x1 as both x1 and y1, so each area's top left corner lies on the diagonal.
    QTest::addColumn<double>("x1");     // and y1
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("y2");
    QTest::addColumn<int>("density");
    QTest::addColumn<int>("expected");
    // One unit is 10000 stage units; jobRequest shows 37 sent as 370000.0000. At density 1 the x
    // span 10 to 11 holds only the point at 10, and the y span 10 to 12 holds 10 and 11, since a
    // point at the exact end is not counted: 1 column times 2 rows gives 2.
    QTest::newRow("one column, two rows") << 10.0 << 11.0 << 12.0 << 1 << 2;
    // With a step of 3333, x takes 0, 3333, 6666 and 9999 past the start (4 columns). y takes 0,
    // 3333, ..., 19998 (7 rows). 4 times 7 is 28.
    QTest::newRow("step 3333: four columns, seven rows") << 10.0 << 11.0 << 12.0 << 3 << 28;
    // As floats 368349.99 and 378349.99 units: from 368349, the points 368349 and 378349 lie
    // before the exact end.
    QTest::newRow("start truncated, end exact") << 36.835 << 37.835 << 37.835 << 1 << 4;
    // At density 10 both spans are about two million columns and rows. Their product passes
    // INT_MAX, so the expected count is 0 rather than a wrapped number.
    QTest::newRow("more than INT_MAX points") << 10.0 << 200000.0 << 200000.0 << 10 << 0;
    // 300000 units is 3e9 stage units, beyond 2147483647, so the count is 0 even though only one
    // row is involved.
    QTest::newRow("beyond 32-bit stage units") << 10.0 << 300000.0 << 11.0 << 1 << 0;
}

void TestSessionJobs::count()
{
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(double, y2);
    QFETCH(int, density);
    QFETCH(int, expected);
    BoxCloser boxes;
    Session s;
    setArea(s, x1, x1, x2, y2);
    s.densityBox->setValue(density);
    QCOMPARE(s.movieCount, expected);
    QCOMPARE(s.totalBox->text(), QString::number(expected));
    // Neither an overflowing area nor a valid one raises a message box; overflow only shows itself
    // as a count of 0.
    QCOMPARE(boxes.seen.size(), 0);
}

// A corner in the wrong order is cleared alone; the other stays, and so does the view's.
void TestSessionJobs::corners()
{
    BoxCloser boxes;
    Session s;
    // The bottom right corner is set first at (12,12). The top left corner then comes at x 13,
    // which lies right of it and is refused.
    setCorner(s, s.PushButton7, "12", "12");
    setCorner(s, s.PushButton6, "13", "10");
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Error: corner setting."));
    QCOMPARE(boxes.seen[0].text, QStringLiteral("Bad top left corner compared with the bottom right corner."));
    // Only the refused corner returns to 0. The bottom right corner keeps x 12, the view's
    // corner1Set stays false, and the button label goes back to "Set".
    QCOMPARE(s.corner1.x, 0.0f);
    QCOMPARE(s.corner2.x, 12.0f);
    QVERIFY(!s.highRes->corner1Set);
    QCOMPARE(s.PushButton6->text(), QStringLiteral("Set Top Left Corner"));

    // A top left corner at (10,10) against (12,12) gives x 10 and 11 and y 10 and 11: 4 points.
    // Both labels switch to "Change".
    setCorner(s, s.PushButton6, "10", "10");
    QCOMPARE(s.movieCount, 4);
    QCOMPARE(s.PushButton6->text(), QStringLiteral("Change Top Left Corner"));
    QCOMPARE(s.PushButton7->text(), QStringLiteral("Change Bottom Right Corner"));

    // x 9 lies left of the top left corner's 10, so the bottom right corner is cleared while
    // corner1 keeps (10,10).
    setCorner(s, s.PushButton7, "9", "15");
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.seen[1].text, QStringLiteral("Bad bottom right corner compared with the top left corner."));
    QCOMPARE(s.corner2.x, 0.0f);
    QCOMPARE(s.corner1.x, 10.0f);
    QCOMPARE(s.corner1.y, 10.0f);

    // A typo changes nothing: the corner is not put at the slide's origin.
    setCorner(s, s.PushButton6, "1O", "10");
    QVERIFY(boxes.waitFor(3));
    QCOMPARE(boxes.seen[2].text, QStringLiteral("The X and Y fields must hold numbers."));
    QCOMPARE(s.corner1.x, 10.0f);

    // Reset clears the corners, the label and the total without a message box: the box count stays
    // 3.
    s.resetAcquisitionButton->click();
    QCOMPARE(s.corner1.x, 0.0f);
    QCOMPARE(s.PushButton6->text(), QStringLiteral("Set Top Left Corner"));
    QCOMPARE(s.totalBox->text(), QStringLiteral("0"));
    QCOMPARE(boxes.seen.size(), 3);
}

void TestSessionJobs::jobRequest()
{
    SessionFixture f;
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    // With filtering off, the job goes as the "iserv:cj" request checked below rather than as
    // "iserv:cjf".
    s->filterCheck->setChecked(false);
    BoxCloser boxes;

    // No job while a corner is unset, never set since "Reset Selection", or cleared by a refusal:
    // it would start at the slide's origin.
    const QString bothCorners =
        QStringLiteral("You must set both the top left and the bottom right corner of the area.");
    s->jobNameEdit->setText(QStringLiteral("part"));
    s->resetAcquisitionButton->click();
    setCorner(*s, s->PushButton7, "38", "26");
    QCOMPARE(s->totalBox->text(), QStringLiteral("0"));
    // Seven boxes follow. Each press of createJobButton here yields a "both corners" box (0, 2, 4,
    // 6), and each refused corner yields its own box (1, 3, 5).
    s->createJobButton->click();
    setCorner(*s, s->PushButton6, "39", "24");     // right of the bottom right corner: refused
    s->createJobButton->click();
    setCorner(*s, s->PushButton6, "37", "24");
    // (37,24) to (38,26) holds one column and the rows 24 and 25, so the count is 2 before the
    // next refusal clears the top left corner again.
    QCOMPARE(s->movieCount, 2);
    setCorner(*s, s->PushButton6, "39", "24");
    s->createJobButton->click();
    setCorner(*s, s->PushButton6, "37", "24");
    setCorner(*s, s->PushButton7, "36", "26");     // left of the top left corner: refused
    s->createJobButton->click();
    QVERIFY(boxes.waitFor(7));
    for (int k : {0, 2, 4, 6})
        QCOMPARE(boxes.seen[k].text, bothCorners);
    QCOMPARE(boxes.seen[6].title, QStringLiteral("Error: Cannot create job."));
    // None of the refused presses reached the host, so the job connection is idle.
    QVERIFY(!s->createJobConn.isBusy());
    boxes.seen.clear();

    setArea(*s, 37, 24, 38, 26);       // on the tissue: the host keeps the job
    // A name of only spaces and a tab counts as empty. The name " my job " below is sent
    // unchanged, with its spaces.
    s->jobNameEdit->setText(QStringLiteral(" \t "));
    s->createJobButton->click();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.seen[0].text, QStringLiteral("You must enter a name for your job."));
    QVERIFY(!s->createJobConn.isBusy());

    // Three slides on the microscope, two presses: one request, for the first slide.
    s->jobNameEdit->setText(QStringLiteral(" my job "));
    s->createJobButton->click();
    // The second press comes while the first request is in flight. Exactly one request and one
    // "Job waiting." box result.
    s->createJobButton->click();
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.seen[1].title, QStringLiteral("Job waiting."));
    const auto sent = f.host->requests(QStringLiteral("iserv:cj"));
    QCOMPARE(sent.size(), 1);
    const QByteArray q = sent[0].rawQuery;
    QVERIFY2(q.startsWith("l=guest&s=tall&f=cj&auth="), q.constData());
    // Corners go as units times 10000 with four decimals. The name is percent-encoded with its
    // outer spaces kept, and sli names the current slide.
    QVERIFY2(q.endsWith("&ld=1&tlx=370000.0000&tly=240000.0000&brx=380000.0000&bry=260000.0000&n=%20my%20job%20"
                        "&sli=liver01"),
             q.constData());
    QVERIFY(f.host->world().job(QStringLiteral(" my job ")));
    // A job the host takes clears the name field, the corners and the point count.
    QCOMPARE(s->jobNameEdit->text(), QString());
    QCOMPARE(s->corner2.x, 0.0f);
    QCOMPARE(s->movieCount, 0);
}

// The client's tissue test and the host's agree on every point of a row across the slide.
void TestSessionJobs::filteredJob()
{
    SessionFixture f;
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    // The fixture opens with filterState 2, and this job goes out as an "iserv:cjf" request.
    QCOMPARE(s->filterState, 2);
    // x from 2 to 74 gives the columns 2 through 73 (72 of them), and y from 20 to 21.5 gives rows
    // 20 and 21: 144 points.
    setArea(*s, 2, 20, 74, 21.5);
    s->jobNameEdit->setText(QStringLiteral("row"));
    BoxCloser boxes;
    s->createJobButton->click();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Job waiting."));

    const auto sent = f.host->requests(QStringLiteral("iserv:cjf"));
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent[0].rawQuery.startsWith("l=guest&s=tall&f=cjf&auth="));
    // sts1 carries the points judged tissue and sts2 the blank ones. stl1 and stl2 must equal
    // their lengths in characters.
    const QString good = sent[0].value("sts1"), bad = sent[0].value("sts2");
    QCOMPARE(sent[0].value("stl1"), QString::number(good.size()));
    QCOMPARE(sent[0].value("stl2"), QString::number(bad.size()));
    QCOMPARE(sent[0].value("sli"), QStringLiteral("liver01"));
    const QList<QPointF> tissue = points(good), blank = points(bad);
    QCOMPARE(tissue.size() + blank.size(), 144);
    QVERIFY(!tissue.isEmpty() && !blank.isEmpty());
    World& w = f.host->world();
    for (const QPointF& p : tissue)
        QVERIFY2(w.pictureShowsTissue("tall", "liver01", p), qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
    for (const QPointF& p : blank)
        QVERIFY2(!w.pictureShowsTissue("tall", "liver01", p), qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
    // The host stores one stack for each tissue point and none for the blank ones.
    QCOMPARE(w.job(QStringLiteral("row"))->stacks.size(), tissue.size());
}

// Under "library" a filtered job only goes to the local files: neither a request on its way nor
// a missing slide name holds it up. A folder that cannot take them is named, with the reason.
void TestSessionJobs::libraryFilteredJob()
{
    SessionFixture f(QStringLiteral("tall"), QStringLiteral("library"), QStringLiteral("library"));
    bool answer = false;            // the job request's reply is held until then
    // The scripted reply is held until answer turns true, which keeps createJobConn busy so the
    // filtered job is tried while the first request is on its way.
    f.host->script(QStringLiteral("iserv:cj"), [&answer](const HostRequest&) {
        HostReply r = HostReply::text("+OK");
        r.ready = [&answer](HostReply&) { return answer; };
        return r;
    });
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    QTemporaryDir dir;
    // The local job writes one file under "jobs" and one under "bad_lib", checked once the folder
    // is valid.
    QVERIFY(QDir(dir.path()).mkpath("jobs") && QDir(dir.path()).mkpath("bad_lib"));
    s->strainEdit->setText(QStringLiteral("Mus"));
    setArea(*s, 37, 24, 38, 26);
    BoxCloser boxes;

    s->filterCheck->setChecked(false);
    s->jobNameEdit->setText(QStringLiteral("sent"));
    s->createJobButton->click();
    QVERIFY(s->createJobConn.isBusy());

    // A job folder that is not there: the box names the file and the system's reason.
    s->filterCheck->setChecked(true);
    // The slide name is cleared to show that the local job does not depend on it.
    s->curSlide.clear();
    s->jobNameEdit->setText(QStringLiteral("local"));
    const QString missing = dir.path() + "/missing";
    s->highRes->jobFilesDir = missing;
    s->createJobButton->click();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Error: Cannot create job."));
    // Opening the same path again yields the system's own errorString, so the expected text
    // matches whatever the platform reports.
    QFile probe(missing + "/jobs/local");
    QVERIFY(!probe.open(QIODevice::WriteOnly));
    QCOMPARE(boxes.seen[0].text,
             "The job files could not be written.\n" + missing + "/jobs/local: " + probe.errorString());
    // The failed write leaves no folder behind.
    QVERIFY(!QFileInfo::exists(missing));

    s->highRes->jobFilesDir = dir.path();
    s->createJobButton->click();
    QVERIFY(s->createJobConn.isBusy());
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.seen[1].title, QStringLiteral("Job waiting."));
    QVERIFY(QFile::exists(dir.path() + "/jobs/local"));
    QVERIFY(QFile::exists(dir.path() + "/bad_lib/local"));
    answer = true;
    // Once released, the single cj request finishes. The filtered job never sent a cjf request.
    QVERIFY(QTest::qWaitFor([&] { return !s->createJobConn.isBusy(); }, 5000));
    QCOMPARE(f.host->count(QStringLiteral("iserv:cj")), 1);
    QCOMPARE(f.host->count(QStringLiteral("iserv:cjf")), 0);
}

// A slide whose picture failed has no picture to test for tissue: every point of its job counts
// as tissue, and the previous slide's picture is never tested in its place.
void TestSessionJobs::filteredJobWithoutPicture()
{
    SessionFixture f;
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    s->displayLibButton->click();
    QVERIFY(QTest::qWaitFor([&] { return !s->jobListConn.isBusy(); }, 5000));
    QVERIFY(s->joblistBox->count() > 1);
    const QString slide = s->joblistBox->item(1)->text();
    // The picture of the chosen library slide is answered with 500, so that slide has no picture
    // to test points against.
    f.host->scriptReply(QStringLiteral("/whole_slides/") + slide, 500, "<html>error</html>");
    s->joblistBox->setCurrentRow(1);
    QCOMPARE(s->curSlide, slide);
    QVERIFY(f.waitIdle());

    // The row of filteredJob: on liver01's picture it holds tissue and blank points.
    setArea(*s, 2, 20, 74, 21.5);
    s->jobNameEdit->setText(QStringLiteral("row"));
    BoxCloser boxes;
    s->createJobButton->click();
    QVERIFY(QTest::qWaitFor([&] { return f.host->count(QStringLiteral("iserv:cjf")) == 1; }, 5000));
    const auto sent = f.host->requests(QStringLiteral("iserv:cjf"));
    QCOMPARE(sent[0].value("sli"), slide);
    // With no picture, all 144 points of the row go as tissue and sts2 is empty.
    QCOMPARE(points(sent[0].value("sts1")).size(), 144);
    QCOMPARE(sent[0].value("sts2"), QString());
}

void TestSessionJobs::jobReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("icon");      // 0: no box
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept");     // name and rectangle stay
    // The name is kept so it can be changed. Its "%1" appears literally in the text, so the name
    // is not used as a format string.
    QTest::newRow("-D") << 200 << QByteArray("-D") << int(QMessageBox::Warning)
                        << "The job name \" J %1 \" has existed in the Kelvry server.\n Please select another job "
                           "name to try again!"
                        << true;
    QTest::newRow("-E") << 200 << QByteArray("-E\n") << int(QMessageBox::Warning) << "Nonsense image stack(s)."
                        << false;
    QTest::newRow("<") << 200 << QByteArray("<") << int(QMessageBox::Warning) << "********Job too large********"
                       << false;
    QTest::newRow("+") << 200 << QByteArray("+OK") << int(QMessageBox::Information)
                       << "You may receive an email for your job information as soon as your job is complete."
                       << false;
    // An HTTP error keeps the name and rectangle, since the job may or may not exist on the host.
    QTest::newRow("error page") << 500 << QByteArray("<!DOCTYPE html><html>Internal error</html>")
                                << int(QMessageBox::Warning)
                                << "The Kelvry server refused the job request (500 Internal Server Error).\n"
                                   "Please look for the job in \"Display User Job\" before you send it again."
                                << true;
    const QString notTaken = QStringLiteral("The Kelvry server did not take the job. ");
    QTest::newRow("-X") << 200 << QByteArray("-X") << int(QMessageBox::Warning)
                        << notTaken + "It answered: \"-X\"" << true;
    QTest::newRow("empty") << 200 << QByteArray() << int(QMessageBox::Warning) << notTaken + "Its answer was empty."
                           << true;
    // Quoted on one line, without control characters, and cut.
    QTest::newRow("long, with controls") << 200 << QByteArray("-Q\x1b[2J\r\n\tsee ") + QByteArray(200, 'x')
                                         << int(QMessageBox::Warning)
                                         << notTaken + "It answered: \"-Q?[2J see " + QString(69, 'x') + "...\""
                                         << true;
    // The host's own answer to a job after the control time ran out.
    QTest::newRow("after the time ran out") << 0 << QByteArray() << int(QMessageBox::Warning)
                                            << notTaken + "It answered: \"-U\"" << true;
}

void TestSessionJobs::jobReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(bool, kept);
    ControlSession f;
    // Status 0 leaves the cj reply to the host and scripts the "iserv:t" reply instead.
    if (status)
        f.host->scriptReply(QStringLiteral("iserv:cj"), status, body);
    else
        f.host->scriptReply(QStringLiteral("iserv:t"), 200, "1");
    QVERIFY(f.start());
    Session* s = f.s;
    if (!status) {
        // The last second runs out, on the host's clock too.
        QVERIFY(QMetaObject::invokeMethod(&s->controlTimer, "timeout", Qt::DirectConnection));
        QVERIFY(s->expired);
        QVERIFY(f.boxes.waitFor(1));
        QCOMPARE(f.boxes.titles(), QStringList{QStringLiteral("Time Expired")});
        // Moving the host's clock on an hour makes the host's own answer to the job the "-U" of
        // the last row.
        f.host->world().clockOffset += 3600;
        f.boxes.seen.clear();
    }
    s->filterCheck->setChecked(false);
    setArea(*s, 10, 10, 11, 12);
    s->jobNameEdit->setText(QStringLiteral(" J %1 "));
    BoxCloser& boxes = f.boxes;
    s->createJobButton->click();
    // The wait covers both the connection going idle and the expected box. The extra 30 ms lets a
    // late second box or request show up in the counts.
    QVERIFY(QTest::qWaitFor([&] { return !s->createJobConn.isBusy() && boxes.seen.size() >= (icon ? 1 : 0); }, 5000));
    QTest::qWait(30);
    QCOMPARE(f.host->count(QStringLiteral("iserv:cj")), 1);
    QCOMPARE(boxes.seen.size(), icon ? 1 : 0);
    if (icon) {
        QCOMPARE(int(boxes.seen[0].icon), icon);
        QCOMPARE(boxes.seen[0].title, icon == QMessageBox::Warning ? QStringLiteral("Error: Cannot create job.")
                                                                   : QStringLiteral("Job waiting."));
        QVERIFY2(boxes.seen[0].text.startsWith(text), qPrintable(boxes.seen[0].text));
    }
    QCOMPARE(s->jobNameEdit->text(), kept ? QStringLiteral(" J %1 ") : QString());
    QCOMPARE(s->corner2.y, kept ? 12.0f : 0.0f);
    // Kept rows still hold (10,10) to (11,12): one column times rows 10 and 11 gives 2.
    QCOMPARE(s->movieCount, kept ? 2 : 0);
}

void TestSessionJobs::filteredJobNotTaken_data()
{
    QTest::addColumn<QByteArray>("answer");     // empty: the connection is dropped unanswered
    QTest::addColumn<QString>("text");
    const QByteArray page = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><body>page</body></html>\n";
    // Each answer is a complete raw HTTP response with an exact Content-Length and Connection:
    // close.
    const auto answer = [&page](const QByteArray& statusAndHeaders) {
        return "HTTP/1.1 " + statusAndHeaders + "\r\nContent-Type: text/html; charset=iso-8859-1\r\nContent-Length: "
            + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    };
    const QString again = QStringLiteral("\nPlease look for the job in \"Display User Job\" before you send it again.");
    QTest::newRow("414") << answer("414 Request-URI Too Long")
                         << "The Kelvry server refused the job request (414 Request-URI Too Long)." + again;
    QTest::newRow("503") << answer("503 Service Unavailable")
                         << "The Kelvry server refused the job request (503 Service Unavailable)." + again;
    // Its page starts with '<', as a reply "job too large" does.
    QTest::newRow("302 elsewhere") << answer("302 Found\r\nLocation: http://127.0.0.1:1/cgi-bin/iserv")
                                   << "The Kelvry server refused the job request (302 Found)." + again;
    // An empty answer makes the RawPeer drop the connection without replying.
    QTest::newRow("no answer") << QByteArray()
                               << "The Kelvry server could not be reached, or its answer was lost." + again;
}

// A filtered job that the host's web server refuses says so, with the status; the name and the
// rectangle stay.
void TestSessionJobs::filteredJobNotTaken()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, text);
    SessionFixture f;
    QVERIFY(f.openAndSettle());
    Session* s = f.session;
    RawPeer web;
    web.response = answer;
    web.dropAtOnce = answer.isEmpty();
    // Pointing the session's host at the RawPeer sends the cjf request to a socket that returns
    // the canned bytes.
    s->si.host = web.hostField();
    // At density 4 the step is 2500 stage units. Sixteen units across give 64 columns and four
    // down give 16 rows: 64 times 16 is 1024.
    setArea(*s, 10, 20, 26, 24);      // 1024 points, a request line of about 25 KB
    s->densityBox->setValue(4);
    s->jobNameEdit->setText(QStringLiteral("dense"));
    BoxCloser boxes;
    s->createJobButton->click();
    QVERIFY(boxes.waitFor(1));
    QVERIFY(!web.requests.isEmpty());
    QVERIFY(web.requests[0].startsWith("GET /cgi-bin/iserv?l=guest&s=tall&f=cjf&auth="));
    // The points travel in the GET query, so the request line alone runs past 8190 bytes.
    QVERIFY(web.requests[0].indexOf("\r\n") > 8190);
    QCOMPARE(boxes.seen[0].title, QStringLiteral("Error: Cannot create job."));
    QCOMPARE(boxes.seen[0].text, text);
    // A refused filtered job keeps the name field and the point count.
    QCOMPARE(s->jobNameEdit->text(), QStringLiteral("dense"));
    QCOMPARE(s->movieCount, 1024);
}

// QTEST_MAIN supplies main, which creates the application and runs the slots. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSessionJobs)
#include "tst_session_jobs.moc"
