/*
 * Builds and runs the control window of one session. The constructor lays out the Designer form,
 * restyles the coordinate fields and the tab bar, and fills the help texts. It then wires each
 * button, action, spin box and list to its slot, and finally clears the acquisition corners.
 * openSession() makes an unparented window, shows it and hands it the session. Leaving goes one
 * way: Exit closes the video window and then the window itself, and an accepted close stops the
 * countdown and cuts the signals of the timer and request objects, so later replies change
 * nothing.
 */
#include "Session.h"

#include "HighResPreview.h"
#include "LowResPreview.h"
#include "PanelCacheStyle.h"
#include "ScopeBrowser.h"
#include "ServiceConfig.h"
#include "VideoWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTabBar>

// The object name is set only when one is given. setupUi() must come first, because every widget
// used below exists only after it; init() runs last, once the connections are in place.
Session::Session(QWidget* parent, const char* name, Qt::WindowFlags fl) : QMainWindow(parent, fl)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setupUi(this);
    // The stage coordinates are rewritten on every position reply.
    auto* fieldStyle = new PanelCacheStyle(this);
    // A single style object, parented to the window so that the window deletes it, serves all
    // three coordinate fields.
    for (QLineEdit* field : {xCoord, yCoord, zCoord})
        field->setStyle(fieldStyle);
    // The five tabs in one row at Debian's default fonts; where this face is missing they elide.
    Stack_Acquisition->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar { font-family: \"DejaVu Sans Condensed\"; font-size: 8pt; } QTabBar::tab { padding: 4px; }"));
    languageChange();
    // expandedTo() takes the larger of each dimension: with a minimum size hint of 900×500 the
    // window opens at 900×600.
    resize(QSize(800, 600).expandedTo(minimumSizeHint()));

    connect(displayJobButton, &QPushButton::clicked, this, &Session::handleDisplayJob);
    connect(displayLibButton, &QPushButton::clicked, this, &Session::handleDisplayLib);
    connect(refreshButton, &QPushButton::clicked, this, &Session::handleRefreshButton);
    connect(cancelButton, &QPushButton::clicked, this, &Session::cancelShedule);
    connect(resetAcquisitionButton, &QPushButton::clicked, this, &Session::handleJobReset);
    connect(createJobButton, &QPushButton::clicked, this, &Session::handleCreateJob);
    // qOverload<int> picks the int form of valueChanged, so every density step recounts the
    // sampling points.
    connect(densityBox, qOverload<int>(&QSpinBox::valueChanged), this, &Session::calcNumMovies);
    connect(PushButton7, &QPushButton::clicked, this, &Session::setC2);
    connect(PushButton6, &QPushButton::clicked, this, &Session::setC1);
    connect(slowFocusButton, &QPushButton::clicked, this, &Session::doSlowAccurate);
    connect(showCurrentPosition, &QPushButton::clicked, this, &Session::showCurrent);
    connect(zSlider, &QSlider::valueChanged, this, &Session::focusSliderChanged);
    connect(focusStackButton, &QPushButton::clicked, this, &Session::beginZAcquire);
    connect(AFButton, &QPushButton::clicked, this, &Session::doCoarseAuto);
    connect(frameGrabButton, &QPushButton::clicked, this, &Session::updateVideo);
    connect(newSessionAction, &QAction::triggered, this, &Session::newSession);
    connect(editFindAction, &QAction::triggered, this, &Session::editFind);
    connect(editPasteAction, &QAction::triggered, this, &Session::editPaste);
    connect(editCutAction, &QAction::triggered, this, &Session::editCut);
    connect(editRedoAction, &QAction::triggered, this, &Session::editRedo);
    connect(editUndoAction, &QAction::triggered, this, &Session::editUndo);
    connect(fileExitAction, &QAction::triggered, this, &Session::fileExit);
    connect(filePrintAction, &QAction::triggered, this, &Session::filePrint);
    connect(fileSaveAsAction, &QAction::triggered, this, &Session::fileSaveAs);
    connect(fileSaveAction, &QAction::triggered, this, &Session::fileSave);
    connect(fileOpenAction, &QAction::triggered, this, &Session::fileOpen);
    connect(joblistBox, &QListWidget::currentItemChanged, this, &Session::handleJobListBox);
    connect(curSlideButton, &QPushButton::clicked, this, &Session::handleSlideButton);
    connect(neighborButton, &QPushButton::clicked, this, &Session::handleNeighborButton);
    connect(correctButton, &QPushButton::clicked, this, &Session::handleCorrectButton);
    // stateChanged passes the check state as an int, 0 unchecked and 2 checked, which
    // filterControl() stores as filterState.
    connect(filterCheck, &QCheckBox::stateChanged, this, &Session::filterControl);
    connect(refPreviewButton, &QPushButton::clicked, this, &Session::refreshPreview);

    // The line edits, spin-box editors included, keep the editing keys for themselves.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->installEventFilter(this);

    init();
}

Session::~Session() = default;

Session* Session::openSession(SessionInfo& info)
{
    // The window has no parent and is not deleted here; it is shown before begin() starts the
    // session on it.
    auto* s = new Session(nullptr, nullptr, Qt::Window);
    s->show();
    s->begin(info);
    return s;
}

void Session::languageChange()
{
    // retranslateUi() resets the form's texts. The help texts are then built from separate tr()
    // pieces, so that each paragraph is translated on its own, with the title, version and home
    // page inserted untranslated.
    retranslateUi(this);
    sysInfoBox->setPlainText(
        QStringLiteral(BROLT_INTRO_TITLE "\n" BROLT_INTRO_VERSION "\n\n")
        + tr("To begin, choose a destination on the slide by clicking on either preview image to the left.  "
             "You can drag the mouse for fine positioning.  When you are satisfied with your selection, press "
             "\"Move\" to move the microscope.")
        + QStringLiteral("\n\n")
        + tr("The red square in the low-resolution preview shows the current location of the microscope.  "
             "The green circle is your current destination, which can be altered by clicking and dragging on "
             "the slide.")
        + QStringLiteral("\n\n")
        + tr("The Autofocus buttons can be used to find tissue which is out of focus.  For manual focusing, "
             "click on the \"Focus Assist\" tab to acquire a small image stack."));
    textLabel1->setText(
        tr("The \"Display User Job\" button will generate a list of your image acquisition jobs in a \"Job List\" "
           "box. If you select a particular job, this generates an image of the slide with red and green dots in "
           "the bottom right of this window. Red dots represent successful image stacks whereas green dots "
           "represent null or unsuccessful image stacks. All successful stacks can be downloaded and viewed using "
           "Zelm 3D (download at ")
        + QStringLiteral(BROLT_HOMEPAGE)
        + tr(").\n\nYou can also use \"Display Library Stacks\" button to view the distribution of image stacks "
             "for the selected slide in our public library."));
    // Any jobs listed are lost; the list keeps one empty first row.
    joblistBox->clear();
    joblistBox->addItem(QString());
}

bool Session::eventFilter(QObject* watched, QEvent* event)
{
    // The line edits claim Ctrl+C/V/X/Z themselves; Ctrl+Y is Redo only on some platforms, so
    // an editable field takes it here and redoes.
    const QEvent::Type type = event->type();
    // Both events are taken. Accepting ShortcutOverride keeps a window shortcut from firing on
    // Ctrl+Y, and only the KeyPress that follows redoes, so one press redoes once. Only Ctrl alone
    // counts; Ctrl+Shift+Y and read-only fields go on to the base filter.
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // The cast holds for both event types, each of which is a QKeyEvent.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (edit && !edit->isReadOnly() && key->key() == Qt::Key_Y
            && key->modifiers() == Qt::ControlModifier) {
            if (type == QEvent::KeyPress)
                edit->redo();
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Session::init()
{
    // Zero marks an unset corner: setC1() reads a corner2 at 0,0 as not given.
    corner1.x = 0;
    corner1.y = 0;
    corner2.x = 0;
    corner2.y = 0;
}

void Session::fileSave()
{
    // The message disappears after 2000 ms.
    statusBar()->showMessage(QStringLiteral("Saving is disabled in Brolt"), 2000);
}

void Session::fileExit()
{
    // videoWindow is a QPointer, null once that window is gone, hence the check; close() then runs
    // closeEvent().
    if (videoWindow)
        videoWindow->close();
    close();
}

void Session::closeEvent(QCloseEvent* event)
{
    // Only a close that ends up accepted leaves the session; a window that stays open keeps its
    // timer and its replies' handling.
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    if (videoWindow)
        videoWindow->close();
    leave();
}

void Session::leave()
{
    // No tick, so no re-read of the time and no expiry. Transfers still under way finish, but
    // their replies reach nobody: no box, no poll, no next step of a scan or stack, no picture's
    // follow-up request in the previews.
    controlTimer.stop();
    // disconnect() with no arguments cuts every connection leaving each listed object, whatever
    // its receiver. The objects themselves stay alive, and the preview members are reached through
    // lowRes and highRes, which must exist here.
    const QObject* sources[] = {&controlTimer, &jobListConn, &jobConn, &cancelConn, &createJobConn,
                                &timeConn, &moveConn, &videoJPEG, &insetJPEG, &neighborJPEG, &zMoveConn,
                                &neighMoveConn, &sysInfoConn, &whereConn, &calibConn, &lowRes->jpeg, &highRes->jpeg,
                                &highRes->newFiducials, &highRes->oldFiducials, &highRes->counts1,
                                &highRes->counts2};
    for (const QObject* source : sources)
        source->disconnect();
}

void Session::newSession()
{
    // The browser has no parent and is not kept, so this window neither owns nor closes it.
    auto* b = new ScopeBrowser(nullptr);
    b->show();
}

void Session::fileOpen() {}
void Session::fileSaveAs() {}
void Session::filePrint() {}
void Session::editUndo() {}
void Session::editRedo() {}
void Session::editCut() {}
void Session::editPaste() {}
void Session::editFind() {}
void Session::upButtonPressed() {}
void Session::nudgeUp() {}
