// The stage loop: moves and autofocus on moveConn, position polls until the stage is at rest,
// a frame at the end of every command; the controls are off from the command to the frame.
#include "Session.h"

#include "FieldText.h"
#include "HighResPreview.h"
#include "LowResPreview.h"
#include "StageFields.h"
#include "StageReplies.h"
#include "VideoWindow.h"

#include <QStatusBar>

int Session::stallMs = 5000;

void Session::beginCommand(Command c)
{
    clearCommand();
    m_command = c;
    givenUp = false;
    commandWait.start();
    // A position read of an earlier command's end would land in this one.
    whereConn.abandon();
    locating = false;
    disableControls();
}

void Session::clearCommand()
{
    m_command = Command::None;
    endFrameAsked = false;
    sizeChosen = false;
    chosenFrameUrl.clear();
}

bool Session::moveConnFree()
{
    if (!moveConn.isBusy())
        return true;
    statusBar()->showMessage(QStringLiteral("The microscope is still answering an earlier request."));
    return false;
}

bool Session::sizeGivesUp()
{
    const bool givesUp = sizeChosen && commandWait.elapsed() >= stallMs;
    sizeChosen = true;
    return givesUp;
}

void Session::endWithFrame()
{
    if (m_command == Command::None) {
        // A position read outside a command (queryCoords from elsewhere): a frame, as ever.
        videoJPEG.get();
        return;
    }
    const QString url = chosenFrameUrl.isEmpty() ? videoJPEG.url() : chosenFrameUrl;
    chosenFrameUrl.clear();
    endFrameAsked = true;
    commandWait.start();
    // The start's first frame, still on its way, shows where the stage was and still is.
    if (m_command == Command::Start && videoJPEG.request()->isBusy() && url == videoJPEG.url())
        return;
    videoJPEG.request()->abandon();
    videoJPEG.setURL(url);
    videoJPEG.get();
}

void Session::endCommand(bool evenIfExpired)
{
    const bool start = m_command == Command::Start;
    clearCommand();
    if (start && !givenUp)
        statusBar()->showMessage(QStringLiteral("Ready."));
    if (!expired || evenIfExpired)
        enableControls();
}

void Session::commandFailed(const QString& line)
{
    clearCommand();
    reportFailure(line);
}

void Session::reportFailure(const QString& line)
{
    sysInfoBox->append(line);
    QString shown = line.trimmed();
    while (shown.startsWith(QLatin1Char('*')))
        shown.remove(0, 1);
    statusBar()->showMessage(shown);
}

void Session::giveUpCommand()
{
    moveConn.abandon();
    zMoveConn.abandon();
    whereConn.abandon();
    if (m_command == Command::StackReturn && !locating) {
        sysInfoBox->append(QStringLiteral(
            "***Error - Focus stack: the move back to where the stack began was given up: the video size was changed."));
        statusBar()->clearMessage();
    } else {
        reportFailure(QStringLiteral(
            "***Error - The microscope did not answer the command; it was given up: the video size was changed.\n"));
    }
    // Where the stage stopped, the host says once it answers; until then no scan or stack is
    // built on the old position.
    givenUp = true;
    positionKnown = false;
    locating = false;
    locateStage();
    endWithFrame();
}

void Session::locateStage()
{
    whereConn.setUrl(iservUrl(QStringLiteral("f=w") + authPart()));
    whereConn.fetch();
}

void Session::whereArrived()
{
    if (whereConn.succeeded()) {
        const PositionReply reply = parsePosition(whereConn.data(), whereConn.length());
        if (reply.kind != PositionReply::Invalid)
            showPosition(reply);
    }
    // After a move back that went wrong, the frame is taken once the fields show the stage.
    if (locating) {
        locating = false;
        if (expired) {
            clearCommand();
            return;
        }
        endWithFrame();
    }
}

void Session::showPosition(const PositionReply& reply)
{
    positionKnown = true;
    if (reply.x)
        physical.x = *reply.x;
    if (reply.y)
        physical.y = *reply.y;
    if (reply.z)
        physical.z = *reply.z;
    pointToScreen(physical);
    emit physicalLocationChanged(physical);
}

void Session::sendMove(const QString& command)
{
    moveConn.setUrl(iservUrl(command + authPart()));
    moveConn.fetch();
}

void Session::sendBlockingMove(MyHTTP& conn, double x, double y, double z)
{
    conn.setUrl(iservUrl(QString::asprintf("f=m&b=y&x=%f&y=%f&z=%f", x, y, z) + authPart()));
    conn.fetch();
    commandWait.start();
}

void Session::updateVideo()
{
    if (m_command != Command::None)
        return;
    const auto x = typedNumber(xCoord->text());
    const auto y = typedNumber(yCoord->text());
    const auto z = typedNumber(zCoord->text());
    if (!x || !y || !z) {
        statusBar()->showMessage(QStringLiteral("Invalid coordinates."));
        return;
    }
    if (!moveConnFree())
        return;
    beginCommand(Command::Move);
    statusBar()->showMessage(QStringLiteral("Moving scope..."));
    sendMove(QString::asprintf("f=m&x=%.0f&y=%.0f&z=%.0f", double(*x) * 10000.0, double(*y) * 10000.0,
                               double(*z) * 10.0));
}

void Session::queryCoords()
{
    sendMove(QStringLiteral("f=w"));
}

void Session::doCoarseAuto()
{
    if (m_command != Command::None || !moveConnFree())
        return;
    statusBar()->showMessage(QStringLiteral("Performing Autofocus..."));
    beginCommand(Command::Focus);
    sendMove(QStringLiteral("f=a"));
}

void Session::doSlowAccurate()
{
    if (m_command != Command::None || !moveConnFree())
        return;
    statusBar()->showMessage(QStringLiteral("This more accurate autofocus may take a while; please be patient."));
    beginCommand(Command::Focus);
    sendMove(QStringLiteral("f=r"));
}

void Session::newCoordsHere()
{
    handlePositionReply(moveConn.succeeded(), moveConn.data(), moveConn.length());
}

void Session::handlePositionReply(bool succeeded, const char* data, int length)
{
    commandWait.start();
    if (!succeeded) {
        commandFailed(QStringLiteral(
            "***Error fetching coordinates from microscope.  The server may be malfunctioning.\n"));
        return;
    }
    const PositionReply reply = parsePosition(data, length);
    if (reply.kind == PositionReply::Invalid) {
        // The controls stay off until a frame arrives.
        commandFailed(QStringLiteral(
            "***Error fetching coordinates from microscope.  The server returned an invalid sequence.\n"));
        return;
    }
    showPosition(reply);
    if (reply.kind == PositionReply::AtRest) {
        // The frame's arrival, not this reply, brings the controls back; at the start, "Ready."
        // waits for it too.
        const bool start = m_command == Command::Start;
        endWithFrame();
        showCurrent();
        if (!start)
            statusBar()->showMessage(QStringLiteral("Ready."));
    } else {
        queryCoords();
    }
}

void Session::videoFrameArrived()
{
    // With no command running (after a refused one, say) any frame gives the controls back.
    if (m_command == Command::None)
        enableControls();
    else if (endFrameAsked)
        endCommand(true);
}

void Session::videoFrameFailed()
{
    sysInfoBox->append(QStringLiteral("***Error fetching a video frame from microscope.\n"));
    if (m_command == Command::None) {
        if (!expired)
            enableControls();
    } else if (endFrameAsked) {
        endCommand();
    }
}

void Session::pointToScreen(CoordinateTriple t)
{
    showText(xCoord, QString::asprintf("%.4f", double(t.x) * 0.0001));
    showText(yCoord, QString::asprintf("%.4f", double(t.y) * 0.0001));
    showText(zCoord, QString::asprintf("%.0f", double(t.z) * 0.1));
}

void Session::changeDestination(CoordinateTriple& t)
{
    // A position read of a command given up earlier would overwrite the destination chosen now.
    if (m_command == Command::None)
        whereConn.abandon();
    showText(xCoord, QString::asprintf("%.4f", double(t.x) * 0.0001));
    showText(yCoord, QString::asprintf("%.4f", double(t.y) * 0.0001));
    // The overview's destinations carry no height.
    if (t.z > 0.00001f)
        showText(zCoord, QString::asprintf("%.4f", double(t.z) * 0.1));
}

void Session::showCurrent()
{
    pointToScreen(physical);
    highRes->setLocation(physical);
    lowRes->setDestination(physical);
}

namespace {

// The eleven stage controls, in this order; no other widget is touched.
void setStageControls(Session& s, bool on)
{
    QWidget* const controls[] = {s.showCurrentPosition, s.focusStackButton, s.frameGrabButton, s.refreshButton,
                                 s.AFButton, s.slowFocusButton, s.zSlider, s.cancelButton,
                                 s.neighborButton, s.correctButton, s.refPreviewButton};
    for (QWidget* w : controls)
        w->setEnabled(on);
}

} // namespace

void Session::disableControls()
{
    setStageControls(*this, false);
}

void Session::enableControls()
{
    setStageControls(*this, true);
}

void Session::handleRefreshButton()
{
    if (videoWindow)
        videoWindow->show();
    videoJPEG.get();
}

void Session::refreshPreview()
{
    highRes->showSelection = false;
    if (curSlide.isEmpty()) {
        sysInfoBox->append(QStringLiteral("No slide to reload.\n"));
    } else {
        showSlide(curSlideWire);
    }
    updateVideo();
}
