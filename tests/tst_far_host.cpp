// A control session against a far-away host: every reply comes a few hundred milliseconds late,
// and the user presses each button as soon as it is enabled. Every command pressed must reach
// the host, in order, and the stage must end where the user moved it. The neighbour scan is left
// out: its 72 requests in a row take about 25 s at this latency.
#include "ControlSession.h"

#include <QStatusBar>
#include <QStringList>
#include <QTest>

#include <cmath>

namespace {

constexpr int Latency = 300;    // ms on every reply
constexpr int Wait = 30000;     // ms; generous for the sanitizer builds, never reached when sound

QString at(double x, double y)
{
    return QString::asprintf("x=%.0f y=%.0f", x, y);
}

// The stage commands the host received, in order, without the position polls.
QStringList commandsReceived(const SimHost& host)
{
    QStringList out;
    for (const SimHost::LogEntry& e : host.log()) {
        const double x = e.value(QStringLiteral("x")).toDouble();
        const double y = e.value(QStringLiteral("y")).toDouble();
        if (e.route == QLatin1String("iserv:a"))
            out << QStringLiteral("quick focus");
        else if (e.route == QLatin1String("iserv:r"))
            out << QStringLiteral("accurate focus");
        else if (e.route == QLatin1String("iserv:m") && e.value(QStringLiteral("b")) == QLatin1String("y"))
            out << QStringLiteral("stack move ") + at(x, y);
        else if (e.route == QLatin1String("iserv:m"))
            out << QStringLiteral("move ") + at(x, y);
    }
    return out;
}

} // namespace

class TestFarHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyCommandArrives();
};

void TestFarHost::initTestCase()
{
    qRegisterMetaType<QImage>("QImage&");
}

void TestFarHost::everyCommandArrives()
{
    ControlSession c;
    c.host->setLatency(Latency);
    // The stage crosses the slide at the demonstration host's speed: a move takes about a second.
    c.host->world().stageSettings.xySpeed = StageSettings().xySpeed;
    QStringList pressed;

    // "Quick" as soon as the window lets it be pressed.
    QVERIFY(c.open());
    Session* s = c.s = c.session;
    QVERIFY(clickWhenEnabled(s->AFButton, Wait));
    pressed << QStringLiteral("quick focus");

    // Once the overview shows: "Refresh Video", and at once a spot on the overview and "Move
    // Microscope".
    QTRY_VERIFY_WITH_TIMEOUT(!s->lowRes->image.isNull(), Wait);
    QVERIFY(clickWhenEnabled(s->refreshButton, Wait));
    const auto spot = tissueSpot(s->lowRes->grab().toImage());
    QVERIFY2(spot, "no tissue on the overview");
    QTest::mouseClick(s->lowRes, Qt::LeftButton, {}, *spot);
    const double x = std::round(s->xCoord->text().toDouble() * 10000.0);
    const double y = std::round(s->yCoord->text().toDouble() * 10000.0);
    QVERIFY(clickWhenEnabled(s->frameGrabButton, Wait));
    pressed << QStringLiteral("move ") + at(x, y);

    QVERIFY(clickWhenEnabled(s->AFButton, Wait));
    pressed << QStringLiteral("quick focus");

    // A stack of three levels, taken where the stage was moved, and its way back.
    QVERIFY(pickTab(s->Stack_Acquisition, QStringLiteral("Focus Assist"), Wait));
    s->frameCountSelector->setValue(3);
    QVERIFY(clickWhenEnabled(s->focusStackButton, Wait));
    for (int i = 0; i < 4; ++i)
        pressed << QStringLiteral("stack move ") + at(x, y);

    QVERIFY(clickWhenEnabled(s->slowFocusButton, Wait));
    pressed << QStringLiteral("accurate focus");

    // The host's side first: what reached it and where its stage is.
    const bool settled = c.settle(Wait);
    const QStringList received = commandsReceived(*c.host);
    QVERIFY2(received == pressed, qPrintable(QStringLiteral("\n  pressed:  %1\n  received: %2")
                                                 .arg(pressed.join(QStringLiteral(", ")),
                                                      received.join(QStringLiteral(", ")))));
    const SimStage::Position stage = c.host->world().stagePosition(QStringLiteral("tall"));
    QVERIFY2(std::abs(stage.x - x) < 1 && std::abs(stage.y - y) < 1,
             qPrintable(QStringLiteral("stage at %1, moved to %2").arg(at(stage.x, stage.y), at(x, y))));
    QVERIFY(c.host->world().stageAtRest(QStringLiteral("tall")));
    QVERIFY2(settled && c.controlsEnabled(true), "the controls did not come back after the last command");
    QCOMPARE(s->statusBar()->currentMessage(), QStringLiteral("Ready."));
    QCOMPARE(s->xCoord->text(), QString::asprintf("%.4f", stage.x * 0.0001));
    QCOMPARE(s->yCoord->text(), QString::asprintf("%.4f", stage.y * 0.0001));
    QCOMPARE(s->zCoord->text(), QString::asprintf("%.0f", stage.z * 0.1));
}

QTEST_MAIN(TestFarHost)
#include "tst_far_host.moc"
