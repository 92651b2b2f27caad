// "Image Acquisition": the acquisition rectangle, its sampling-point count and job creation.
#include "Session.h"

#include "Alerts.h"
#include "HostBytes.h"
#include "JobGrid.h"
#include "JobReplies.h"
#include "ServiceConfig.h"
#include "StageFields.h"
#include "Url.h"

#include <QDebug>
#include <QStatusBar>
#include <QUrl>

#include <climits>

namespace {

// Caption of every warning that the corner buttons raise.
QString cornerCaption()
{
    return QStringLiteral("Error: corner setting.");
}

// Characters of a host's reply quoted in a box.
constexpr int MaxQuotedReply = 80;

// Caption of every warning about creating a job, both from the checks before sending and from the
// host's answer.
QString jobCaption()
{
    return QStringLiteral("Error: Cannot create job.");
}

// The X and Y fields as the x and y of `corner`; false, with a warning and `corner` as it
// was, when either is not a number.
bool readCorner(Session* s, CoordinateTriple& corner)
{
    // Both fields are read before either is stored, so a bad Y leaves the corner's x untouched
    // too.
    const auto x = typedNumber(s->xCoord->text());
    const auto y = typedNumber(s->yCoord->text());
    if (!x || !y) {
        Alerts::warning(s, cornerCaption(), QStringLiteral("The X and Y fields must hold numbers."));
        return false;
    }
    corner.x = *x;
    corner.y = *y;
    return true;
}

} // namespace

void Session::setC1()
{
    if (!readCorner(this, corner1))
        return;
    // corner2 counts as given when either coordinate is nonzero; the top left must then lie
    // neither right of it nor below it. With corner2 at (5, 3), fields of (6, 2) are refused
    // because 6 > 5.
    const bool corner2Given = corner2.x != 0 || corner2.y != 0;
    if (corner2Given && (corner1.x > corner2.x || corner1.y > corner2.y)) {
        // A refused corner is reset to 0,0 and its Chosen flag cleared; it does not keep its
        // previous value.
        corner1.x = 0;
        corner1.y = 0;
        corner1Chosen = false;
        Alerts::warning(this, cornerCaption(), QStringLiteral("Bad top left corner compared with the bottom right corner."));
        return;
    }
    corner1Chosen = true;
    highRes->setCorner1(corner1);
    // The count is refreshed here only when both of corner2's coordinates are nonzero, a stricter
    // test than corner2Given above.
    if (corner2.x != 0 && corner2.y != 0)
        calcNumMovies();
    // corner1Set and corner2Set mark which corner was set last; the captions turn to "Change" once
    // one corner is set after the other.
    if (corner2Set) {
        PushButton6->setText(QStringLiteral("Change Top Left Corner"));
        PushButton7->setText(QStringLiteral("Change Bottom Right Corner"));
    }
    corner1Set = true;
    corner2Set = false;
}

void Session::setC2()
{
    if (!readCorner(this, corner2))
        return;
    // corner1 is compared even while it is 0,0, so with no top left set yet, a negative X or Y is
    // refused.
    if (corner2.x < corner1.x || corner2.y < corner1.y) {
        qDebug() << "bad bottom right corner";
        corner2.x = 0;
        corner2.y = 0;
        corner2Chosen = false;
        Alerts::warning(this, cornerCaption(), QStringLiteral("Bad bottom right corner compared with the top left corner."));
        return;
    }
    corner2Chosen = true;
    highRes->setCorner2(corner2);
    // Unlike setC1(), this always refreshes the count; calcNumMovies() itself gives 0 until both
    // corners are chosen.
    calcNumMovies();
    if (corner1Set) {
        PushButton6->setText(QStringLiteral("Change Top Left Corner"));
        PushButton7->setText(QStringLiteral("Change Bottom Right Corner"));
    }
    corner2Set = true;
    corner1Set = false;
}

void Session::calcNumMovies()
{
    const int d = densityBox->value();
    // The preview takes the spin box's density on every count, which also restores it after
    // handleJobReset() sets it to 0.
    highRes->setLinearDensity(d);
    movieCount = 0;
    // A corner not chosen is no corner: no count from the slide's origin.
    if (corner1Chosen && corner2Chosen) {
        const auto count = samplingPointCount(corner1.x, corner1.y, corner2.x, corner2.y, d);
        // A count that could not be made, or one above INT_MAX, leaves movieCount at 0 and says so
        // in the status bar.
        if (count && *count <= INT_MAX)
            movieCount = int(*count);
        else
            statusBar()->showMessage(QStringLiteral("The rectangle holds too many sampling points."));
    }
    totalBox->setText(QString::number(movieCount));
    highRes->updateSelection();
}

void Session::handleJobReset()
{
    corner1.x = 0;
    corner1.y = 0;
    corner2.x = 0;
    corner2.y = 0;
    corner1Chosen = false;
    corner2Chosen = false;
    // The preview is given the zeroed corners and a density of 0, and its own corner flags are
    // cleared.
    highRes->setCorner2(corner2);
    highRes->setCorner1(corner1);
    highRes->setLinearDensity(0);
    highRes->corner1Set = false;
    highRes->corner2Set = false;
    totalBox->setText(QStringLiteral("0"));
    // With neither corner chosen, calcNumMovies() writes 0 to totalBox again and passes the spin
    // box's density back to the preview, so the 0 set above does not last.
    calcNumMovies();
    highRes->updateSelection();
    PushButton6->setText(QStringLiteral("Set Top Left Corner"));
    PushButton7->setText(QStringLiteral("Set Bottom Right Corner"));
    corner1Set = false;
    corner2Set = false;
}

void Session::filterControl(int state)
{
    filterState = state;
}

void Session::handleCreateJob()
{
    // The simplified copies serve only the emptiness checks and buildJobPoints(); a name made only
    // of blanks counts as empty.
    const QString name = jobNameEdit->text().simplified();
    const QString strain = strainEdit->text().simplified();
    // Under the login "library" a strain is required, and the filtered job is not sent to the
    // host.
    const bool library = si.login == QLatin1String("library");
    if (name.isEmpty()) {
        Alerts::warning(this, jobCaption(), QStringLiteral("You must enter a name for your job."));
        return;
    }
    if (library && strain.isEmpty()) {
        Alerts::warning(this, jobCaption(),
                        QStringLiteral("You must enter a strain name the current slide belongs to.\n"
                                       "You can get the information at ")
                            + QUrl(QStringLiteral(BROLT_HOMEPAGE)).host() + QLatin1Char('.'));
        return;
    }
    // Only over an area the user chose: an unset corner would be the slide's origin.
    if (!corner1Chosen || !corner2Chosen) {
        Alerts::warning(this, jobCaption(),
                        QStringLiteral("You must set both the top left and the bottom right corner of the area."));
        return;
    }
    // One request per press: the request object carries one transfer at a time.
    auto jobRequestBusy = [this] {
        if (!createJobConn.isBusy())
            return false;
        statusBar()->showMessage(QStringLiteral("The previous job request is still under way."));
        return true;
    };

    // The name goes out as typed, blanks included.
    const QString typedName = jobNameEdit->text();
    if (filterState == 0) {
        // With no sampling points the press does nothing and shows no message.
        if (movieCount <= 0)
            return;
        if (si.scope.wireSlides.isEmpty()) {
            statusBar()->showMessage(QStringLiteral("The microscope has no slide to create the job on."));
            return;
        }
        if (jobRequestBusy())
            return;
        // The corners go from mm to 0.1 µm with four decimals: a corner x of 12.5 mm is sent as
        // tlx=125000.0000.
        const QString query = QStringLiteral("&ld=%1&tlx=%2&tly=%3&brx=%4&bry=%5")
                                  .arg(densityBox->value())
                                  .arg(double(corner1.x) * 10000.0, 0, 'f', 4)
                                  .arg(double(corner1.y) * 10000.0, 0, 'f', 4)
                                  .arg(double(corner2.x) * 10000.0, 0, 'f', 4)
                                  .arg(double(corner2.y) * 10000.0, 0, 'f', 4);
        // The job is placed on the first of the scope's wire slides, escaped as raw bytes, while
        // the name is escaped as text.
        createJobConn.setUrl(iservUrl(QStringLiteral("f=cj") + authPart() + query + QStringLiteral("&n=")
                                      + Url::escapeValue(typedName) + QStringLiteral("&sli=")
                                      + Url::escapeBytes(si.scope.wireSlides.first())));
        createJobConn.fetch();
        return;
    }

    // The notice is shown before buildJobPoints(), which runs on this thread and fills good and
    // bad; "Ready." replaces it afterwards.
    statusBar()->showMessage(
        QStringLiteral("The Kelvry system is filtering nonsense image stack(s) you may acquire, please be patient..."));
    QString good;
    QString bad;
    const HighResPreview::JobPoints result =
        highRes->buildJobPoints(corner1, corner2, densityBox->value(), si.login, name, strain, good, bad);
    statusBar()->showMessage(QStringLiteral("Ready."));
    // Only a point list that was listed or written goes on; any other result is explained by the
    // preview's own message.
    if (result != HighResPreview::JobPoints::Listed && result != HighResPreview::JobPoints::Written) {
        Alerts::warning(this, jobCaption(), highRes->jobPointsMessage(result));
        return;
    }
    // Under "library", or with no points counted, the press ends here after the points were built,
    // and nothing is sent.
    if (movieCount <= 0 || library)
        return;
    // Under "library" the job went to the local files; the request names the slide shown.
    if (curSlide.isEmpty()) {
        statusBar()->showMessage(QStringLiteral("No slide is shown to filter the job on."));
        return;
    }
    if (jobRequestBusy())
        return;
    // stl1 and stl2 carry the lengths of good and bad in UTF-16 code units before escaping; the
    // slide is named by the wire bytes of the one shown.
    createJobConn.setUrl(iservUrl(QStringLiteral("f=cjf") + authPart()
                                  + QStringLiteral("&stl1=%1&stl2=%2").arg(good.size()).arg(bad.size())
                                  + QStringLiteral("&sts1=") + Url::escapeValue(good) + QStringLiteral("&sts2=")
                                  + Url::escapeValue(bad) + QStringLiteral("&n=") + Url::escapeValue(typedName)
                                  + QStringLiteral("&sli=") + Url::escapeBytes(curSlideWire)));
    createJobConn.fetch();
}

void Session::createJobResponse()
{
    // Any transfer that did not end in StDone lands here, before its body is looked at.
    if (!createJobConn.succeeded()) {
        // The name and the rectangle stay, so that the user can send the job again. A status that
        // failed the transfer is the host's (or its web server's) refusal.
        const int status = createJobConn.httpStatus();
        QString what = QStringLiteral("The Kelvry server could not be reached, or its answer was lost.");
        // A status of 300 or more here is the host's answer, since MyHTTP fails a transfer on
        // 300–599. A status of 0 (no answer), or a lower one with a failed transfer, gives the
        // generic line instead. For example, 409 with the reason Conflict reads "(409 Conflict)".
        if (status >= 300) {
            const QString reason = createJobConn.httpReason();
            what = QStringLiteral("The Kelvry server refused the job request (") + QString::number(status)
                + (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason) + QStringLiteral(").");
        }
        Alerts::warning(this, jobCaption(),
                        what + QStringLiteral("\nPlease look for the job in \"Display User Job\" before you send it again."));
        return;
    }
    // parseJobReply() sorts the body into the kinds tested below; only Exists and Other keep the
    // form as it is.
    const JobReply kind = parseJobReply(createJobConn.data(), createJobConn.length());
    if (kind == JobReply::Exists) {
        Alerts::warning(this, jobCaption(),
                        QStringLiteral("The job name \"") + jobNameEdit->text()
                            + QStringLiteral("\" has existed in the Kelvry server.\n Please select another job name to "
                                             "try again!"));
        return;
    }
    if (kind == JobReply::Other) {
        // Any other refusal, or an answer not understood: the job was not taken. The name and
        // the rectangle stay.
        const QString reply = HostBytes::quoted(createJobConn.data(), createJobConn.length(), MaxQuotedReply);
        Alerts::warning(this, jobCaption(),
                        QStringLiteral("The Kelvry server did not take the job. ")
                            + (reply.isEmpty() ? QStringLiteral("Its answer was empty.")
                                               : QStringLiteral("It answered: \"") + reply + QStringLiteral("\"")));
        return;
    }
    // Every other kind, Nonsense and TooLarge included, clears the name and the corners before its
    // message.
    jobNameEdit->clear();
    handleJobReset();
    if (kind == JobReply::Nonsense)
        Alerts::warning(this, jobCaption(), QStringLiteral("Nonsense image stack(s)."));
    else if (kind == JobReply::TooLarge)
        Alerts::warning(this, jobCaption(), QStringLiteral("********Job too large********"));
    else
        Alerts::information(this, QStringLiteral("Job waiting."),
                            QStringLiteral("You may receive an email for your job information as soon as your job is "
                                           "complete."));
}
