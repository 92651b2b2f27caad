// Control window form: the state after construction, the window's keys and menu, and leaving.
#include "HostText.h"
#include "NeighborVideo.h"
#include "ScopeBrowser.h"
#include "ServiceConfig.h"
#include "Session.h"
#include "VideoWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <vector>

namespace {

QList<ScopeBrowser*> browsers()
{
    QList<ScopeBrowser*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<ScopeBrowser*>(w))
            out << b;
    return out;
}

// A control window as the session start makes it, shown and active.
std::unique_ptr<Session> activeSession()
{
    // Builds the control window as a parentless top-level window, then shows and activates it,
    // because the shortcut tests need an active window for key presses to reach its actions.
    // Returns null if activation does not happen in time, and each caller's QVERIFY turns that
    // into a test failure.
    auto s = std::make_unique<Session>(nullptr, nullptr, Qt::Window);
    s->show();
    s->activateWindow();
    if (!QTest::qWaitForWindowActive(s.get()))
        return nullptr;
    return s;
}

// Sends one press and release of the key with Control held to the given widget, the way a user's
// shortcut would arrive.
void ctrl(QWidget* w, Qt::Key key) { QTest::keyClick(w, key, Qt::ControlModifier); }

} // namespace

class TestSessionForm : public QObject
{
    Q_OBJECT
private slots:
    void constructionState();
    void keysAndMenu();
    void exitAndCloseHideOnly();
};

// Checks the form right after construction, before it is shown: names and title, size limits,
// field contents, spin box ranges, labels, the host text view, and that every connection and state
// member starts idle.
void TestSessionForm::constructionState()
{
    Session s(nullptr, nullptr, Qt::Window);
    QCOMPARE(s.objectName(), QStringLiteral("Session"));
    QCOMPARE(s.windowTitle(), QStringLiteral("Brolt 2.4"));
    QCOMPARE(s.centralWidget()->objectName(), QStringLiteral("qt_central_widget"));
    QVERIFY(!s.isVisible());

    // Size limits hold against any resize.
    QCOMPARE(s.size(), QSize(800, 600));
    // A resize below the minimum is clamped up to 21 by 90. A resize above the maximum is clamped
    // back to 800 by 600, which is also the starting size.
    s.resize(5, 5);
    QCOMPARE(s.size(), QSize(21, 90));
    s.resize(2000, 2000);
    QCOMPARE(s.size(), QSize(800, 600));

    // All six line edits must start empty; the object name in the failure message tells which one
    // did not.
    for (QLineEdit* e : {s.xCoord, s.yCoord, s.zCoord, s.jobNameEdit, s.strainEdit, s.totalBox})
        QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
    QVERIFY(s.totalBox->isReadOnly() && !s.jobNameEdit->isReadOnly());
    QVERIFY(!s.strainLabel->isHidden() && !s.strainEdit->isHidden());
    // Every child widget must be enabled, except the direct children of a tab bar, which are its
    // scroll buttons.
    for (QWidget* w : s.findChildren<QWidget*>())
        if (!qobject_cast<QTabBar*>(w->parentWidget()))     // the bar's own scroll buttons
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QCOMPARE(s.zSlider->value(), 0);
    QCOMPARE(s.zSlider->maximum(), 29);
    QVERIFY(s.filterCheck->isChecked());
    // The job list starts with exactly one entry, and that entry has empty text.
    QCOMPARE(s.joblistBox->count(), 1);
    QCOMPARE(s.joblistBox->item(0)->text(), QString());
    QCOMPARE(s.TextLabel1_3_3_2_2->text(), QString::fromUtf8("\xc2\xb5m"));

    // Spin boxes: the starting value, and no value outside the range, typed or set.
    const struct { QSpinBox* box; int lo, hi, start; } spins[] = {
        {s.frameRangeSelector, 1, 1000, 200}, {s.frameCountSelector, 3, 120, 15}, {s.densityBox, 1, 10, 1}};
    // For each box: it starts at the given value, and setValue just outside either end clamps to
    // that end. It then types hi*10+9 over a full selection (109 for densityBox, whose hi is 10).
    // The value must stay within lo..hi both while typing and after Return commits the edit.
    for (const auto& sp : spins) {
        QCOMPARE(sp.box->value(), sp.start);
        sp.box->setValue(sp.lo - 1);
        QCOMPARE(sp.box->value(), sp.lo);
        sp.box->setValue(sp.hi + 1);
        QCOMPARE(sp.box->value(), sp.hi);
        sp.box->selectAll();
        QTest::keyClicks(sp.box, QString::number(sp.hi * 10 + 9));
        QVERIFY2(sp.box->value() >= sp.lo && sp.box->value() <= sp.hi, qPrintable(sp.box->objectName()));
        QTest::keyClick(sp.box, Qt::Key_Return);
        QVERIFY(sp.box->value() >= sp.lo && sp.box->value() <= sp.hi);
    }

    // The countdown label: bold red "Retrieving time...".
    QTextDocument doc;
    // The label text is parsed as HTML so the plain words and the bold format can be checked apart
    // from the markup. Position 1 lies inside the first word, so the format read there is that of
    // the text itself.
    doc.setHtml(s.timeLabel->text());
    QCOMPARE(doc.toPlainText(), QStringLiteral("Retrieving time..."));
    QTextCursor c(&doc);
    c.setPosition(1);
    QVERIFY(c.charFormat().font().bold());
    // The red comes from the label's palette, so it is read there and not from the HTML.
    QCOMPARE(s.timeLabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // Host text goes into a view that loads nothing it names; the build's heading and address.
    QVERIFY(qobject_cast<HostTextEdit*>(s.sysInfoBox));
    QVERIFY(s.sysInfoBox->isReadOnly());
    QCOMPARE(s.sysInfoBox->font().pointSize(), 10);
    // The intro text must begin with the build's title macro and version macro on separate lines,
    // then a blank line and the opening instruction.
    QVERIFY(s.sysInfoBox->toPlainText().startsWith(
        QStringLiteral(BROLT_INTRO_TITLE "\n" BROLT_INTRO_VERSION "\n\nTo begin, choose a destination")));
    QVERIFY(s.textLabel1->text().contains(QStringLiteral("Zelm 3D (download at " BROLT_HOMEPAGE ").\n\nYou can")));

    // Members start idle and empty.
    for (MyHTTP* h : {&s.jobListConn, &s.jobConn, &s.cancelConn, &s.createJobConn, &s.timeConn, &s.moveConn,
                      &s.zMoveConn, &s.neighMoveConn, &s.sysInfoConn, &s.calibConn})
        QVERIFY(!h->isBusy());
    QVERIFY(!s.controlTimer.isActive());
    QVERIFY(!s.videoWindow && !s.neighborVideo);
    QVERIFY(!s.neighborsDone && !s.stackBusy() && !s.expired && !s.corner1Set && !s.corner2Set);
    QVERIFY(s.stackZ.isEmpty() && s.jobList.isEmpty() && s.curSlide.isEmpty());
    QCOMPARE(s.movieCount, 0);
    QCOMPARE(s.filterState, 0);
    QVERIFY(s.corner1.x == 0 && s.corner1.y == 0 && s.corner2.x == 0 && s.corner2.y == 0);
}

// Needs a shown, active window, because shortcuts only reach the actions of the focused window.
void TestSessionForm::keysAndMenu()
{
    auto s = activeSession();
    QVERIFY(s);
    QStatusBar* bar = s->statusBar();
    const QString saving = QStringLiteral("Saving is disabled in Brolt");

    // Ctrl+S from a button: the message for two seconds.
    s->frameGrabButton->setFocus();
    QElapsedTimer shown;
    ctrl(s->frameGrabButton, Qt::Key_S);
    // The timer starts right after the key press. The message must show at once and clear within 5
    // seconds, and 1800 ms leaves margin below the two seconds it should stay.
    shown.start();
    QCOMPARE(bar->currentMessage(), saving);
    QTRY_VERIFY_WITH_TIMEOUT(bar->currentMessage().isEmpty(), 5000);
    QVERIFY2(shown.elapsed() >= 1800, qPrintable(QString::number(shown.elapsed())));

    // Outside the fields the editing and file keys reach their actions, which change nothing.
    const QList<QPair<Qt::Key, QAction*>> keys = {
        {Qt::Key_O, s->fileOpenAction}, {Qt::Key_P, s->filePrintAction}, {Qt::Key_Z, s->editUndoAction},
        {Qt::Key_Y, s->editRedoAction}, {Qt::Key_X, s->editCutAction},   {Qt::Key_C, s->editCopyAction},
        {Qt::Key_V, s->editPasteAction}};
    // The clipboard and xCoord are seeded, so a paste, cut or undo that wrongly reached a field
    // would show up as changed text.
    QGuiApplication::clipboard()->setText(QStringLiteral("job-7"));
    s->xCoord->setText(QStringLiteral("12.5"));
    // The count of top-level windows is recorded, so an open or print action that created a window
    // would be caught.
    const int windows = QApplication::topLevelWidgets().size();
    // With focus on a button, each key must fire its action exactly once.
    for (const auto& [key, action] : keys) {
        QSignalSpy fired(action, &QAction::triggered);
        ctrl(s->frameGrabButton, key);
        QCOMPARE(fired.size(), 1);
    }
    QCOMPARE(s->xCoord->text(), QStringLiteral("12.5"));
    QVERIFY(s->jobNameEdit->text().isEmpty() && bar->currentMessage().isEmpty());
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    QVERIFY(s->isVisible());

    // In a line edit the editing keys work on the field; Ctrl+S still saves.
    std::vector<std::unique_ptr<QSignalSpy>> editSpies;
    // Spies watch only the actions whose object name starts with "edit". Those must not fire while
    // a text field has focus, because the field handles the key itself.
    for (const auto& k : keys)
        if (k.second->objectName().startsWith(QLatin1String("edit")))
            editSpies.push_back(std::make_unique<QSignalSpy>(k.second, &QAction::triggered));
    s->jobNameEdit->setFocus();
    // The steps build on each other: paste gives "job-7", undo empties the field, redo restores
    // it, and cut after select-all empties it again.
    ctrl(s->jobNameEdit, Qt::Key_V);
    QCOMPARE(s->jobNameEdit->text(), QStringLiteral("job-7"));
    ctrl(s->jobNameEdit, Qt::Key_Z);
    QCOMPARE(s->jobNameEdit->text(), QString());
    ctrl(s->jobNameEdit, Qt::Key_Y);
    QCOMPARE(s->jobNameEdit->text(), QStringLiteral("job-7"));
    s->jobNameEdit->selectAll();
    ctrl(s->jobNameEdit, Qt::Key_X);
    QCOMPARE(s->jobNameEdit->text(), QString());
    ctrl(s->jobNameEdit, Qt::Key_S);
    QCOMPARE(bar->currentMessage(), saving);
    // ... and so do they in a spin box's editor.
    s->densityBox->setFocus();
    s->densityBox->selectAll();
    // densityBox still holds its starting value of 1, so undo after typing 7 must go back to 1 and
    // redo must bring back 7.
    QTest::keyClicks(s->densityBox, QStringLiteral("7"));
    QCOMPARE(s->densityBox->value(), 7);
    ctrl(s->densityBox, Qt::Key_Z);
    QCOMPARE(s->densityBox->value(), 1);
    ctrl(s->densityBox, Qt::Key_Y);
    QCOMPARE(s->densityBox->value(), 7);
    for (const auto& spy : editSpies)
        QCOMPARE(spy->size(), 0);

    // Ctrl+N: a new log-in dialog, and the control window stays.
    const QList<ScopeBrowser*> before = browsers();
    s->frameGrabButton->setFocus();
    ctrl(s->frameGrabButton, Qt::Key_N);
    QList<ScopeBrowser*> opened = browsers();
    // Removing the browsers that existed before leaves only those that Ctrl+N created, and there
    // must be exactly one.
    for (ScopeBrowser* b : before)
        opened.removeOne(b);
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened.first()->isVisible() && !opened.first()->parent());
    QVERIFY(s->isVisible());
    // The new dialog has no parent, so the test deletes it itself to keep it from lingering as a
    // top-level window.
    qDeleteAll(opened);

    // The menu shows both separators between its two entries.
    const QList<QAction*> items = s->fileMenu->actions();
    // The menu holds four actions: new session, two separators, and exit. A separator with zero
    // height in the menu geometry would not be drawn.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items.first(), s->newSessionAction);
    QCOMPARE(items.last(), s->fileExitAction);
    for (QAction* sep : {items[1], items[2]})
        QVERIFY(sep->isSeparator() && s->fileMenu->actionGeometry(sep).height() > 0);
}

void TestSessionForm::exitAndCloseHideOnly()
{
    auto s = activeSession();
    QVERIFY(s);
    // Both windows are parentless and assigned to the session's members, so the session's hiding
    // logic can reach them.
    auto* video = new VideoWindow;
    auto* neighbors = new NeighborVideo;
    // The guarded pointer turns null if the session is deleted, which the later checks use to
    // detect deletion.
    QPointer<Session> session(s.get());
    s->videoWindow = video;
    s->neighborVideo = neighbors;
    video->show();
    neighbors->show();

    // "E&xit" hides the control and video windows; the neighbour window stays.
    s->fileExitAction->trigger();
    // Flushing deferred deletes makes any deleteLater take effect now, so the checks that follow
    // show whether the session and its windows survived.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(session && s->videoWindow && s->neighborVideo);
    QVERIFY(!s->isVisible() && !video->isVisible() && neighbors->isVisible());

    // The frame's close button leaves the same way: a close event hides the video window too.
    s->show();
    video->show();
    QVERIFY(s->windowHandle());
    QCloseEvent close;
    // The close event goes to the native window handle, the same path the frame's close button
    // takes, instead of calling close() on the widget.
    QCoreApplication::sendEvent(s->windowHandle(), &close);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(session && s->videoWindow && s->neighborVideo);
    QVERIFY(!s->isVisible() && !video->isVisible() && neighbors->isVisible());

    // Neither window has a parent, so the test frees them here; the unique_ptr frees the session.
    delete video;
    delete neighbors;
}

QTEST_MAIN(TestSessionForm)
#include "tst_session_form.moc"
