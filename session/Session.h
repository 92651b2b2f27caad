#pragma once

#include "Auth.h"
#include "CoordinateTriple.h"
#include "MyHTTP.h"
#include "MyWebJPEG.h"
#include "SessionInfo.h"
#include "ui_Session.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

class NeighborVideo;
struct PositionReply;
class QListWidgetItem;
class VideoWindow;

// The control window of one microscope session: the slide previews, the stage fields and
// buttons, the focus, acquisition, job-list and calibration pages, and the session's requests.
// It never owns the video and neighbour windows it opens; nobody deletes it while the program
// runs (closing only hides it, and ends its countdown and the handling of its replies).
class Session : public QMainWindow, public Ui::Session
{
    Q_OBJECT
public:
    explicit Session(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags fl = {});
    ~Session() override;

    // Makes a top-level control window, shows it and starts the session on it.
    static Session* openSession(SessionInfo& si);

    float pixDx = 0;                // calibration offset, whole-slide pixels
    float pixDy = 0;
    int filterState = 0;            // "Filter Null Stacks": 0 off, 2 on
    MyHTTP jobListConn;
    MyHTTP jobConn;
    QByteArray askedJob;            // the job jobConn asks for; the view takes it once its slide is known
    MyHTTP cancelConn;
    bool corner1Set = false;
    bool corner2Set = false;
    // Each corner was set by the user since the last reset (and not cleared by a refused one).
    bool corner1Chosen = false;
    bool corner2Chosen = false;
    MyHTTP createJobConn;
    Auth auth;
    QVector<double> stackZ;         // z of each frame of the last focus stack, 0.1 µm
    QTimer controlTimer;
    MyHTTP timeConn;

    // The command that holds the stage controls off: from the session's start or a press to the
    // frame that ends it, taken once the stage is at rest. Only that frame gives the controls
    // back; a frame already on its way when the command began gives nothing back.
    enum class Command { None, Start, Move, Focus, Stack, StackReturn, Neighbor };
    bool stackBusy() const { return m_command == Command::Stack && !endFrameAsked; }
    // After a stack, the stage is on its way back to stackCentre.
    bool stackReturning() const { return m_command == Command::StackReturn && !endFrameAsked; }
    bool neighborBusy() const { return m_command == Command::Neighbor && !endFrameAsked; }
    // A video size chosen a second time during a command whose request has had no answer for
    // this long gives the command up; sooner, a size chosen is taken by the frame that ends it.
    static int stallMs;

    bool neighborsDone = false;
    bool neighborScanCut = false;   // a scan stopped early, which cleared neighborsDone
    bool neighborTileUnread = false;    // a tile of the last scan did not decode: no neighborsDone
    QPointer<VideoWindow> videoWindow;
    int zRemaining = 0;
    int neighborIndex = 0;
    CoordinateTriple physical;      // last position the stage reported, 0.1 µm
    CoordinateTriple stackCentre;
    CoordinateTriple neighborCentre;
    CoordinateTriple corner1;       // acquisition area, mm
    CoordinateTriple corner2;
    MyHTTP moveConn;
    MyWebJPEG videoJPEG;
    MyWebJPEG insetJPEG;
    MyWebJPEG neighborJPEG;
    MyHTTP zMoveConn;
    MyHTTP neighMoveConn;
    MyHTTP sysInfoConn;
    MyHTTP whereConn;               // one position read, after a give-up or a way back gone wrong
    int secondsLeft = 0;
    bool expired = false;
    float mppX = 0;                 // µm per video pixel
    float mppY = 0;
    int movieCount = 0;
    QVector<QString> jobList;
    QString curSlide;
    QPointer<NeighborVideo> neighborVideo;
    SessionInfo si;
    MyHTTP calibConn;
    float calDx = 0;                // calibration offset, 0.1 µm
    float calDy = 0;

    // A request on the session's query prefix: "http://" + host + `si.baseQuery` + command.
    QString iservUrl(const QString& command) const;
    // "&auth=" and a fresh request string of `auth`.
    QString authPart();
    // Handles one reply of the stage commands, as newCoordsHere() does with moveConn's.
    void handlePositionReply(bool succeeded, const char* data, int length);

public slots:
    virtual void fileOpen();
    virtual void fileSave();
    virtual void fileSaveAs();
    virtual void filePrint();
    virtual void fileExit();
    virtual void editUndo();
    virtual void editRedo();
    virtual void editCut();
    virtual void begin(SessionInfo& info);
    virtual void editPaste();
    virtual void editFind();
    virtual void upButtonPressed();
    virtual void newSession();
    virtual void init();
    virtual void updateVideo();
    virtual void newCoordsHere();
    virtual void pointToScreen(CoordinateTriple t);
    virtual void queryCoords();
    virtual void changeDestination(CoordinateTriple& t);
    virtual void beginZAcquire();
    virtual void zMoveComplete();
    virtual void startNextZImage(QImage& image);
    virtual void focusSliderChanged(int value);
    virtual void nudgeUp();
    virtual void doCoarseAuto();
    virtual void sysInfoArrived();
    virtual void showCurrent();
    virtual void disableControls();
    virtual void enableControls();
    virtual void startTimer();
    virtual void tickme();
    virtual void doSlowAccurate();
    virtual void changeVideoFormat(int code);
    virtual void setC1();
    virtual void setC2();
    virtual void calcNumMovies();
    virtual void handleJobReset();
    virtual void filterControl(int state);
    virtual void handleCreateJob();
    virtual void createJobResponse();
    virtual void cancelShedule();
    virtual void cancelSheduleResponse();
    virtual void handleRefreshButton();
    virtual void handleDisplayLib();
    virtual void handleDisplayJob();
    virtual void handleJobListBox(QListWidgetItem* item);
    virtual void displayJobList();
    virtual void displayJob();
    virtual void handleSlideButton();
    virtual void handleNeighborButton();
    virtual void startNextNeighbor(QImage& image);
    virtual void neighMoveComplete();
    virtual void handleCorrectButton();
    virtual void calibrationResponse();
    virtual void refreshPreview();

protected slots:
    virtual void languageChange();

signals:
    void physicalLocationChanged(CoordinateTriple& t);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Leaving by the frame's close button is leaving by "Exit": the video window closes too.
    void closeEvent(QCloseEvent* event) override;
    // The user has left the session: nothing more is sent or shown for it.
    void leave();

private:
    Command m_command = Command::None;
    bool endFrameAsked = false;     // the frame that ends m_command is on its way
    bool sizeChosen = false;        // a video size was chosen while m_command runs
    QString chosenFrameUrl;         // that size's frame, taken by the frame that ends m_command
    QElapsedTimer commandWait;      // since m_command's last request or answer
    bool givenUp = false;           // m_command's request was given up
    bool locating = false;          // m_command waits for whereConn before its frame
    bool positionKnown = false;     // a position reply has come since the start or a give-up
    // Why a scan or a stack does not begin while positionKnown is false.
    static constexpr const char* positionUnknown =
        "The microscope's position is not known: move it or focus first.";
    // Turns the stage controls off for a command; none may be running.
    void beginCommand(Command c);
    // No command runs any more; the controls stay as they are.
    void clearCommand();
    // False, saying so in the status bar, while moveConn still waits for an earlier answer.
    bool moveConnFree();
    // Whether a size chosen now gives up what the command waits for: a size was chosen during it
    // before, and the host has not answered for stallMs. The choice counts from now on.
    bool sizeGivesUp();
    // The command's stage is at rest: a frame is taken there (of a size chosen meanwhile), and
    // an older frame on its way is given up for it. Its arrival ends the command.
    void endWithFrame();
    // The command is over: the controls come back, unless the time is over (a frame that ends
    // a command brings them back even then).
    void endCommand(bool evenIfExpired = false);
    // The command's request failed or was refused: the line goes to System Info and, shorter,
    // to the status bar; the controls stay off until a frame arrives.
    void commandFailed(const QString& line);
    void reportFailure(const QString& line);
    // A size chosen again while the host stalls on the command: its request is given up, a
    // frame taken at once, and the stage's position read anew.
    void giveUpCommand();
    // One position read on whereConn, which only updates the fields and the previews.
    void locateStage();
    void whereArrived();
    // The stage is where a position reply says: physical, the fields and the previews.
    void showPosition(const PositionReply& reply);
    void videoFrameArrived();
    void videoFrameFailed();
    // A new video size stops a running scan or stack, whose requests are abandoned.
    void stopAcquisition();
    // Shows a slide named by the host in both previews; curSlide is its shown name.
    void showSlide(const QByteArray& wireSlide);
    QByteArray curSlideWire;    // the bytes the host names curSlide with
    // Dropped by the busy request object while moveConn still waits for an earlier answer.
    void sendMove(const QString& command);
    // A move the host answers once the stage is there (scan steps, stack levels), on `conn`.
    void sendBlockingMove(MyHTTP& conn, double x, double y, double z);

    // Focus stack: ends it, or ends it after a level that got no image, which then leaves
    // stackZ, with a line to System Info. Unless the time is over, a stage that left the centre
    // is sent back there and the frame taken there brings the controls back; with no level
    // sent, the controls come back at once, if asked.
    void finishStack(bool controlsBack = true);
    void dropStackLevel(const QString& why, bool controlsBack = true);
    void stackReturned();
    bool stackMoved = false;    // a level move of this stack went out
    QMetaObject::Connection insetFailure;   // insetJPEG's failed(), hooked at the first stack
    // The neighbour scan stops early, with a System Info line; unless the time is over, a frame
    // where the stage is brings the controls back.
    void endNeighborScan(const QString& line);
    // At a scan's end: the slide view, the overview's destination and the X and Y fields go to
    // neighborCentre.
    void showNeighborCentre();
    void neighborFrameFailed();

    // Sends "f=t" unless a read is still under way; startTimer() takes the time its reply was
    // on its way off the host's figure.
    void askTime();
    QElapsedTimer timeAsked;    // since the "f=t" on its way went out
};
