// Session start: the window's caption and keys, its windows and connections, the first requests.
#include "Session.h"

#include "HostBytes.h"

#include "HighResPreview.h"
#include "HostText.h"
#include "LowResPreview.h"
#include "NeighborVideo.h"
#include "StageReplies.h"
#include "Url.h"
#include "VideoStack.h"
#include "VideoWindow.h"

#include <QStatusBar>

QString Session::iservUrl(const QString& command) const
{
    return Url(si.host).raw(si.baseQuery).raw(command);
}

QString Session::authPart()
{
    return QStringLiteral("&auth=") + auth.requestString();
}

void Session::begin(SessionInfo& info)
{
    si = info;
    setWindowTitle(QStringLiteral("Brolt 2.4: Controlling ") + si.scope.name + QStringLiteral(" at <") + si.host
                   + QStringLiteral(">"));
    expired = false;
    corner1Set = false;
    corner2Set = false;
    filterState = 2;

    // The ticket is decoded with the key: key first.
    auth.setKey(si.password);
    auth.setToken(si.ticket);

    videoWindow = new VideoWindow(nullptr);
    videoWindow->show();
    neighborVideo = new NeighborVideo(nullptr);

    // Receivers of one signal run in the order connected: a frame is shown before the controls
    // come back, an inset is stacked and a tile placed before the next is asked for.
    connect(videoWindow, &VideoWindow::videoFormatChanged, this, &Session::changeVideoFormat);
    connect(&videoJPEG, &MyWebJPEG::newImageAvailable, videoWindow, &VideoWindow::updateImage);
    connect(&videoJPEG, &MyWebJPEG::newImageAvailable, this, &Session::videoFrameArrived);
    connect(&moveConn, qOverload<>(&MyHTTP::done), this, &Session::newCoordsHere);
    connect(this, &Session::physicalLocationChanged, lowRes, &LowResPreview::setPhysical);
    connect(this, &Session::physicalLocationChanged, videoWindow, &VideoWindow::setPhysical);
    connect(lowRes, &LowResPreview::destinationChanged, this, &Session::changeDestination);
    connect(lowRes, &LowResPreview::destinationChanged, highRes, &HighResPreview::setLocation);
    connect(highRes, &HighResPreview::locationChanged, lowRes, &LowResPreview::setDestination);
    connect(highRes, &HighResPreview::locationChanged, this, &Session::changeDestination);
    connect(&insetJPEG, &MyWebJPEG::newImageAvailable, insetStack, &VideoStack::addImage);
    connect(&neighborJPEG, &MyWebJPEG::newImageAvailable, neighborVideo, &NeighborVideo::updateImage);
    connect(&insetJPEG, &MyWebJPEG::newImageAvailable, this, &Session::startNextZImage);
    connect(&neighborJPEG, &MyWebJPEG::newImageAvailable, this, &Session::startNextNeighbor);
    connect(&zMoveConn, qOverload<>(&MyHTTP::done), this, &Session::zMoveComplete);
    connect(&neighMoveConn, qOverload<>(&MyHTTP::done), this, &Session::neighMoveComplete);
    connect(&sysInfoConn, qOverload<>(&MyHTTP::done), this, &Session::sysInfoArrived);
    connect(zSlider, &QSlider::valueChanged, insetStack, &VideoStack::displayImage);
    connect(&timeConn, qOverload<>(&MyHTTP::done), this, &Session::startTimer);
    connect(&createJobConn, qOverload<>(&MyHTTP::done), this, &Session::createJobResponse);
    connect(&cancelConn, qOverload<>(&MyHTTP::done), this, &Session::cancelSheduleResponse);
    connect(&jobListConn, qOverload<>(&MyHTTP::done), this, &Session::displayJobList);
    connect(&jobConn, qOverload<>(&MyHTTP::done), this, &Session::displayJob);
    connect(&calibConn, qOverload<>(&MyHTTP::done), this, &Session::calibrationResponse);
    // A frame that never comes would leave the controls off for good.
    connect(&videoJPEG, &MyWebJPEG::failed, this, &Session::videoFrameFailed);

    // Stage requests go out before picture downloads waiting for a connection.
    for (MyHTTP* stage : {&moveConn, &zMoveConn, &neighMoveConn, &whereConn})
        stage->setPriority(QNetworkRequest::HighPriority);
    connect(&whereConn, qOverload<>(&MyHTTP::done), this, &Session::whereArrived);

    // The stage controls stay off until the stage's position is known and a frame is in. The
    // position is asked for first: the network layer starts the transfers queued before it
    // on all the connections it opens to the host.
    beginCommand(Command::Start);
    queryCoords();
    sysInfoConn.setUrl(iservUrl(QStringLiteral("f=d")));
    sysInfoConn.fetch();
    changeVideoFormat(1);
    askTime();

    lowRes->setServer(si.host);
    highRes->setServer(si.host);
    highRes->fiducialTag = si.scope.wireName;
    // A microscope without slides shows none and asks for none.
    if (!si.scope.wireSlides.isEmpty())
        showSlide(si.scope.wireSlides.first());

    const bool strain = si.login == QLatin1String("library");
    strainLabel->setVisible(strain);
    strainEdit->setVisible(strain);
}

void Session::sysInfoArrived()
{
    if (!sysInfoConn.succeeded())
        return;
    const SysInfoReply reply = parseSysInfo(sysInfoConn.data(), sysInfoConn.length());
    if (reply.mppX)
        mppX = *reply.mppX;
    if (reply.mppY)
        mppY = *reply.mppY;
    if (videoWindow)
        videoWindow->setMPP(mppX, mppY);
    sysInfoBox->append(QStringLiteral("\n-----------------------------------------------------------\n"
                                      "Beginning control session.\n"
                                      "-----------------------------------------------------------\n"));
    sysInfoBox->appendHostText(HostBytes::shown(reply.text));
}

void Session::changeVideoFormat(int code)
{
    const QString url = iservUrl(QString::asprintf("f=p&ps=%i", code));
    // A scan stops at once and a stack sends the stage back to its centre; both end with a
    // frame of the chosen size.
    if (neighborBusy() || stackBusy()) {
        chosenFrameUrl = url;
        sizeChosen = true;
        stopAcquisition();
        return;
    }
    // The start's first frame, and any frame at rest: a frame of another size on its way is
    // given up, and the chosen size is fetched now.
    const bool firstFrame = m_command == Command::Start && videoJPEG.url().isEmpty();
    if (m_command == Command::None || endFrameAsked || firstFrame) {
        // A command's frame that the host stalls on is asked for anew by the same size chosen
        // again, as a command is given up.
        if (endFrameAsked && url == videoJPEG.url() && videoJPEG.request()->isBusy()) {
            if (sizeGivesUp()) {
                videoJPEG.request()->abandon();
                videoJPEG.get();
                commandWait.start();
            }
            return;
        }
        if (url != videoJPEG.url())
            videoJPEG.request()->abandon();
        videoJPEG.setURL(url);
        videoJPEG.get();
        return;
    }
    // While the stage moves, the size is taken by the frame that ends the command. Chosen again
    // while the host has not answered the command for a while, it gives the command up: the
    // way out of a host that stalls.
    chosenFrameUrl = url;
    if (sizeGivesUp())
        giveUpCommand();
}

void Session::stopAcquisition()
{
    // A scan's tiles and a stack's focus box are in the pixels of the old size. A stopped stack
    // sends the stage back to its centre.
    if (neighborBusy()) {
        neighMoveConn.abandon();
        neighborJPEG.request()->abandon();
        endNeighborScan(QStringLiteral("***Neighbor scan stopped: the video size was changed.\n"));
    } else if (stackBusy()) {
        const bool levelUnderWay = zMoveConn.isBusy() || insetJPEG.request()->isBusy();
        zMoveConn.abandon();
        insetJPEG.request()->abandon();
        const QString line = QStringLiteral("***Error - Focus stack stopped: the video size was changed.");
        if (levelUnderWay) {
            dropStackLevel(line, false);
        } else {
            sysInfoBox->append(line);
            finishStack(false);
        }
    }
}
