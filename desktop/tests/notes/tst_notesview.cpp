/*
 * Tests the notes page, a NotesView built over an in-memory NoteStore, by driving it with QTest
 * mouse, key and input-method events and checking both the widgets and the store. The Page fixture
 * sets up the clock, storage, settings, session and store, seeds and selects notes, and only then
 * creates and shows the view. The cases cover row order and row roles, preview text, deleting,
 * keyboard selection and the clock-timed delete tip. They also cover what a signed-out user may
 * change, how body edits save and name a note, and what happens when the open note is replaced
 * underneath the editor, down to a conflict copy. Accessibility names and the width-dependent
 * layout are checked last.
 */
#include "EditorTyping.h"
#include "core/LocalStorage.h"
#include "core/SettingsStore.h"
#include "fakes/FakeSession.h"
#include "fakes/ManualClock.h"
#include "notes/EditorToolbar.h"
#include "notes/NoteEditorPane.h"
#include "notes/NoteListModel.h"
#include "notes/NoteListPane.h"
#include "notes/NoteStore.h"
#include "notes/NoteSyncList.h"
#include "notes/NotesView.h"
#include "notes/RichTextEditor.h"
#include "sync/ListMerge.h"
#include "ui/Appearance.h"
#include "ui/DelayedToolTip.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

using namespace mireva;

namespace {

// Start time in milliseconds for every fixture clock, so updatedAt values are exact: two 1000 ms
// advances before an edit give Start + 2000.
constexpr qint64 Start = 1'767'225'600'000;

// Seeds the store with the same JSON that Note itself produces, so seeded records match what the
// store writes; updatedAt decides each row's place in the list.
QJsonObject record(const QString& id, const QString& title, const QString& content, qint64 updatedAt) {
    return Note(id, title, content, updatedAt).json();
}

// The notes page over a store in memory, shown in a window of its own.
struct Page {
    // Members are built in declaration order. The clock and storage come first, then the view,
    // settings and store that take pointers to them, so moving a line up would hand a later member
    // an object not yet constructed.
    ManualClock clock{Start};
    std::unique_ptr<LocalStorage> storage = LocalStorage::inMemory();
    StorageView view{storage.get()};
    SettingsStore settings{&view};
    // The callback given to Appearance returns false in every case here.
    Appearance appearance{settings, [] {
                              return false;
                          }};
    FakeSession session;
    NoteStore store{&view, &clock, &settings};
    // Held by pointer so the view is made in the constructor, after sign-in and seeding. Declared
    // last, it is also destroyed first, before the store and session it refers to.
    std::unique_ptr<NotesView> page;

    // With the defaults the store keeps its own starting content, which the tests use as a single
    // note with id "1".
    explicit Page(bool signedIn = true, const QList<QJsonObject>& notes = {}) {
        if (signedIn)
            session.signIn("mia");
        if (!notes.isEmpty()) {
            // Seeding replaces everything the store held and selects the first record as passed,
            // not the first row after sorting.
            store.replaceNotes(notes);
            store.selectNote(notes.first().value("id").toString());
        }
        // The view is created after the store is filled, so it opens the selected note as it
        // starts.
        page = std::make_unique<NotesView>(store, session, &clock, appearance);
        page->resize(1000, 700);
        page->show();
        // On failure QVERIFY records it and returns early from the constructor; the test still
        // fails.
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }
    NoteListPane& list() { return *page->listPane(); }
    NoteEditorPane& pane() { return *page->editorPane(); }
    RichTextEditor& editor() { return *pane().editor(); }
    QStringList rowTitles() const {
        QStringList out;
        // Reads titles through TitleRole row by row, so the list comes back in displayed order.
        NoteListModel* m = page->listPane()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r).data(NoteListModel::TitleRole).toString();
        return out;
    }
    void clickRow(const QString& id) {
        // rowOf maps the id to its current row, which changes as edits reorder the list; the click
        // lands at a fixed offset inside that row's rectangle.
        const QModelIndex index = list().model()->index(list().model()->rowOf(id));
        QTest::mouseClick(list().list()->viewport(), Qt::LeftButton, {},
                          list().list()->visualRect(index).topLeft() + QPoint(30, 20));
    }
    void typeInBody(const QString& text) {
        editor().setFocus();
        test::typeKeys(&editor(), text);
        QCoreApplication::processEvents(); // a refused change is taken back on the next turn
    }
};

} // namespace

class TestNotesView : public QObject {
    Q_OBJECT
private slots:
    // Rows with equal updatedAt keep their input order. A and C both have 10, so the order is B
    // (30), D (20), A, C.
    void rowsAreSortedNewestChangeFirstStably() {
        Page p(true, {record("a", "A", "", 10), record("b", "B", "", 30), record("c", "C", "", 10),
                      record("d", "D", "", 20)});
        QAbstractItemModelTester tester(p.list().model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(p.rowTitles(), (QStringList{"B", "D", "A", "C"}));
        // An edit moves its note to the top; the current row goes with it.
        p.clickRow("c");
        // The edit stamps c with the clock's Start, which is larger than every seeded value, so c
        // moves to row 0.
        p.store.updateNote("c", {.title = QString("C2"), .content = {}});
        QCOMPARE(p.rowTitles(), (QStringList{"C2", "B", "D", "A"}));
        QCOMPARE(p.list().list()->currentIndex().row(), 0);
        // Selecting does not move anything.
        p.clickRow("a");
        QCOMPARE(p.store.selectedNoteId(), QString("a"));
        QCOMPARE(p.rowTitles(), (QStringList{"C2", "B", "D", "A"}));
    }

    void rowsShowTitlePreviewAndDate() {
        // Note a has an empty title and note b a body with no text, so each shows a placeholder: a
        // title placeholder for a, a preview placeholder for b.
        Page p(true, {record("a", "", "<p>x</p>", Start), record("b", "T", "<p></p>", Start - 1)});
        const QModelIndex first = p.list().model()->index(0);
        QCOMPARE(first.data(NoteListModel::TitleRole).toString(), QStringLiteral("无标题便签"));
        QCOMPARE(first.data(NoteListModel::PreviewRole).toString(), QStringLiteral("x"));
        QCOMPARE(
            first.data(NoteListModel::DateRole).toString(),
            QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(Start).date(), QLocale::ShortFormat));
        const QModelIndex second = p.list().model()->index(1);
        QCOMPARE(second.data(NoteListModel::PreviewRole).toString(), QStringLiteral("记录你的思绪..."));
        // What a screen reader says of a row.
        QCOMPARE(second.data(Qt::AccessibleTextRole).toString(), QStringLiteral("T"));
        // The description starts with the preview and goes on to the date of the last change.
        QVERIFY(second.data(Qt::AccessibleDescriptionRole)
                    .toString()
                    .startsWith(QStringLiteral("记录你的思绪...，修改于")));
        QCOMPARE(p.list().countBadge()->text(), QStringLiteral("2 条"));
    }

    void previewStripsTags_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("preview");
        QTest::newRow("paragraphs") << "<p>一</p><p>二</p>"
                                    << "一二";
        QTest::newRow("marks and link") << "<p><strong>b</strong> <a href=\"x\">l</a></p>"
                                        << "b l";
        // Entities are decoded a single time, so &amp;amp; becomes &amp; and not &.
        QTest::newRow("entities") << "<p>a &lt;b&gt; &amp;amp; c</p>"
                                  << "a <b> &amp; c";
        // A "<" with no closing ">" is kept as plain text.
        QTest::newRow("unclosed tag stays") << "a <b"
                                            << "a <b";
        // Tag removal stops at the first ">" even inside a quoted attribute, so only `<a
        // title="x>` is dropped and `y">z` remains.
        QTest::newRow("attribute with >") << "<a title=\"x>y\">z</a>"
                                          << "y\">z";
        QTest::newRow("plain text") << "hello"
                                    << "hello";
    }
    void previewStripsTags() {
        QFETCH(QString, content);
        QFETCH(QString, preview);
        QCOMPARE(NoteListModel::previewOf(content), preview);
    }

    // deleteRectOf gives the hit area of a row's delete button. Clicking it removes a while the
    // selection stays on b.
    void deleteButtonDeletesWithoutSelecting() {
        Page p(true, {record("a", "A", "", 20), record("b", "B", "", 10)});
        p.store.selectNote(QString("b"));
        QTest::mouseClick(p.list().list()->viewport(), Qt::LeftButton, {},
                          p.list().deleteRectOf("a").center());
        QCOMPARE(p.rowTitles(), QStringList{"B"});
        QCOMPARE(p.store.selectedNoteId(), QString("b"));
        // From the keyboard: Delete on the current row.
        p.list().list()->setFocus();
        // Delete acts on the current row. Only b is left, so the store ends empty and the
        // selection is cleared.
        QTest::keyClick(p.list().list(), Qt::Key_Delete);
        QVERIFY(p.store.notes().isEmpty());
        QVERIFY(!p.store.selectedNoteId());
    }

    void arrowKeysSelectNotes() {
        Page p(true, {record("a", "A", "", 30), record("b", "B", "", 20), record("c", "C", "", 10)});
        p.list().list()->setFocus();
        // Down moves from the first row to b, and the editor pane loads b's title.
        QTest::keyClick(p.list().list(), Qt::Key_Down);
        QCOMPARE(p.store.selectedNoteId(), QString("b"));
        QCOMPARE(p.pane().titleField()->text(), QStringLiteral("B"));
        QTest::keyClick(p.list().list(), Qt::Key_End);
        QCOMPARE(p.store.selectedNoteId(), QString("c"));
    }

    void deleteTipShowsAfterHalfASecondOnTheClock() {
        Page p(true, {record("a", "A", "", 20)});
        const QRect del = p.list().deleteRectOf("a");
        // The tip is timed by the page's ManualClock, not real time: DeleteTipDelayMs - 1 shows
        // nothing and one more millisecond shows it.
        QTest::mouseMove(p.list().list()->viewport(), del.center());
        p.clock.advance(NoteListPane::DeleteTipDelayMs - 1);
        QVERIFY(!QToolTip::isVisible());
        p.clock.advance(1);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("删除便签"));
        // Away from the button it goes (Qt's tip fades out within a moment).
        QTest::mouseMove(p.list().list()->viewport(), del.center() - QPoint(120, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 1000);
    }

    void signedOutChangesOnlyOpenTheSignIn() {
        Page p(false);
        // While signed out, the new button opens the login modal and adds nothing; the store keeps
        // its one note, "1".
        QTest::mouseClick(p.list().newButton(), Qt::LeftButton);
        QVERIFY(p.session.modalOpen);
        QCOMPARE(p.store.notes().size(), 1);
        p.session.closeLoginModal();
        // The delete button on note "1" is refused the same way.
        QTest::mouseClick(p.list().list()->viewport(), Qt::LeftButton, {},
                          p.list().deleteRectOf("1").center());
        QVERIFY(p.session.modalOpen);
        QCOMPARE(p.store.notes().size(), 1);
        // The title field keeps the stored title.
        p.session.closeLoginModal();
        p.pane().titleField()->setFocus();
        // The typed "x" is taken back, so both the field and the stored title keep the initial
        // title.
        QTest::keyClicks(p.pane().titleField(), "x");
        QCOMPARE(p.pane().titleField()->text(), QStringLiteral("使用提示"));
        QCOMPARE(p.store.note("1")->title(), QStringLiteral("使用提示"));
    }

    void aRefusedBodyEditIsUndoneAtOnce() {
        Page p(false);
        const QString before = p.editor().html();
        p.editor().moveCursor(QTextCursor::End);
        // typeInBody runs the event loop, so the taken-back change is already undone when the
        // checks below run.
        p.typeInBody("z");
        QVERIFY(p.session.modalOpen);
        QCOMPARE(p.editor().html(), before);
        QVERIFY(!p.editor().toPlainText().contains(u'z'));
        QCOMPARE(p.store.note("1")->content(), NoteStore::initialContent());
        // updatedAt is still Start, so a refused edit never stamps the note.
        QCOMPARE(p.store.note("1")->updatedAt(), Start);
    }

    void bodyEditsSaveAndNameANewNote() {
        Page p;
        // The clock moves once before the note is made and again before typing, so updatedAt comes
        // from the edit: Start + 2000.
        p.clock.advance(1000);
        QTest::mouseClick(p.list().newButton(), Qt::LeftButton);
        const QString id = *p.store.selectedNoteId();
        p.clock.advance(1000);
        p.typeInBody("h");
        // The first body text gives an untitled note its title; later typing leaves it as "h".
        QCOMPARE(p.store.note(id)->title(), QStringLiteral("h"));
        p.typeInBody("ello");
        QCOMPARE(p.store.note(id)->title(), QStringLiteral("h"));
        QCOMPARE(p.store.note(id)->content(), QStringLiteral("<p>hello</p>"));
        QCOMPARE(p.store.note(id)->updatedAt(), Start + 2000);
        QVERIFY(p.pane().modifiedLabel()->text().startsWith(QStringLiteral("修改于 ")));
    }

    void selectingAnotherNoteLoadsItWithAFreshHistory() {
        Page p(true, {record("a", "A", "<p>aaa</p>", 20), record("b", "B", "<p>bbb</p>", 10)});
        p.clickRow("a");
        p.typeInBody("x");
        p.clickRow("b");
        QCOMPARE(p.editor().toPlainText(), QStringLiteral("bbb"));
        QCOMPARE(p.pane().titleField()->text(), QStringLiteral("B"));
        // Switching notes clears the undo history, so the Ctrl+Z below cannot roll back b, and b's
        // updatedAt stays 10.
        QVERIFY(!p.editor().document()->isUndoAvailable());
        QCOMPARE(p.store.note("b")->updatedAt(), 10);
        QTest::keyClick(&p.editor(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(p.store.note("b")->content(), QStringLiteral("<p>bbb</p>"));
    }

    void emptyStates() {
        Page p;
        QVERIFY(!p.list().emptyState()->isVisible());
        // Deleting the only note shows both empty states and hides the editor.
        p.store.deleteNote("1");
        QVERIFY(p.list().emptyState()->isVisible());
        QVERIFY(p.pane().emptyState()->isVisible());
        QVERIFY(!p.pane().editor()->isVisible());
        QCOMPARE(p.list().countBadge()->text(), QStringLiteral("0 条"));
        QVERIFY(p.pane().emptyState()->findChild<QLabel*>() != nullptr);
        QTest::mouseClick(p.list().createFirstButton(), Qt::LeftButton);
        QCOMPARE(p.store.notes().size(), 1);
        QVERIFY(p.pane().editor()->isVisible());
        // A selected id that matches no note shows the empty editor; the list selects nothing itself.
        p.store.selectNote(QString("gone"));
        QVERIFY(p.pane().emptyState()->isVisible());
        QCOMPARE(p.store.selectedNoteId(), QString("gone"));
    }

    void ctrlNAddsANoteAndFocusesTheBody() {
        Page p;
        // focusNewItem returns true when it added a note and put focus in the body.
        QVERIFY(p.page->focusNewItem());
        QCOMPARE(p.store.notes().size(), 2);
        QVERIFY(p.editor().hasFocus());
        // A second, signed-out page with its own store and window: focusNewItem returns false and
        // opens the login modal.
        Page out(false);
        QVERIFY(!out.page->focusNewItem());
        QVERIFY(out.session.modalOpen);
    }

    void toolbarButtonsFollowTheSelection() {
        // The cursor at the start sits in the heading and at the end in the bold text; the
        // toolbar's checked states follow it.
        Page p(true, {record("a", "A", "<h1>t</h1><p><strong>b</strong></p>", 1)});
        EditorToolbar* bar = p.pane().toolbar();
        p.editor().moveCursor(QTextCursor::Start);
        QVERIFY(bar->button(RichTextEditor::Command::Heading1)->isChecked());
        p.editor().moveCursor(QTextCursor::End);
        QVERIFY(bar->button(RichTextEditor::Command::Bold)->isChecked());
        QVERIFY(!bar->button(RichTextEditor::Command::Heading1)->isChecked());
        // Undo stays disabled because nothing has been edited since the note was loaded.
        QVERIFY(!bar->button(RichTextEditor::Command::Undo)->isEnabled());
        QCOMPARE(bar->button(RichTextEditor::Command::Strike)->toolTip(),
                 QStringLiteral("删除线 (Ctrl+Shift+X)"));
    }

    void namesForScreenReaders() {
        Page p;
        for (QWidget* w :
             std::initializer_list<QWidget*>{p.list().newButton(), p.list().list(), p.pane().titleField(),
                                             &p.editor(), p.pane().toolbar()}) {
            // On failure the widget's object name is printed; the next check also requires at
            // least one Han character in the name.
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
            QVERIFY2(w->accessibleName().contains(QRegularExpression("\\p{Han}")),
                     qPrintable(w->accessibleName()));
        }
        // Tab reaches the list, the title and the body.
        QVERIFY(p.list().list()->focusPolicy() & Qt::TabFocus);
        QVERIFY(p.pane().titleField()->focusPolicy() & Qt::TabFocus);
        QVERIFY(p.editor().focusPolicy() & Qt::TabFocus);
    }

    // --- the open note changed underneath

    void aChangeUnderneathIsLoadedKeepingTheCursor() {
        // Position 5 is just after "hello".
        Page p(true, {record("a", "A", "<p>hello world</p>", 1)});
        QTextCursor c = p.editor().textCursor();
        c.setPosition(5);
        p.editor().setTextCursor(c);
        // A download (or the other window) brings a longer body.
        p.store.replaceNotes({record("a", "A", "<p>hello world, again</p>", 50)});
        QCOMPARE(p.editor().toPlainText(), QStringLiteral("hello world, again"));
        QCOMPARE(p.editor().textCursor().position(), 5);
        // The next keystroke saves on top of the new body.
        p.typeInBody("!");
        QCOMPARE(p.store.note("a")->content(), QStringLiteral("<p>hello! world, again</p>"));
        QCOMPARE(p.store.notes().size(), 1);
        // No notice appears, because the editor held no unsaved input when the change came.
        QVERIFY(!p.pane().notice()->isVisible());
    }

    void inputMadeOnAStaleBodyIsKeptAsACopy() {
        Page p(true, {record("a", "A", "<p>base</p>", 1)});
        p.editor().setFocus();
        p.editor().moveCursor(QTextCursor::End);
        // An input method composes ...
        QInputMethodEvent compose(QStringLiteral("ni"), {});
        QCoreApplication::sendEvent(&p.editor(), &compose);
        QVERIFY(p.editor().hasPendingInput());
        // ... while the other window's edit arrives.
        p.store.replaceNotes({record("a", "A", "<p>theirs</p>", 50)});
        QCOMPARE(p.editor().toPlainText(), QStringLiteral("base")); // not cut off mid-composition
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("你"));
        QCoreApplication::sendEvent(&p.editor(), &commit);

        // Both versions stay: the note keeps the other edit, a copy holds this one and is open.
        QCOMPARE(p.store.notes().size(), 2);
        QCOMPARE(p.store.note("a")->content(), QStringLiteral("<p>theirs</p>"));
        const QString copy = *p.store.selectedNoteId();
        QVERIFY(copy != "a");
        QCOMPARE(p.store.note(copy)->content(), QStringLiteral("<p>base你</p>"));
        QCOMPARE(p.store.note(copy)->title(), QStringLiteral("A（冲突副本）"));
        QCOMPARE(p.pane().openNoteId(), copy);
        QCOMPARE(p.editor().toPlainText(), QStringLiteral("base你"));
        QVERIFY(p.pane().notice()->isVisible());
        QVERIFY(p.pane().notice()->text().contains(QStringLiteral("A（冲突副本）")));
        // Typing goes on in the copy.
        p.typeInBody("!");
        QCOMPARE(p.store.note(copy)->content(), QStringLiteral("<p>base你!</p>"));
        QCOMPARE(p.store.note("a")->content(), QStringLiteral("<p>theirs</p>"));
        // The notice hides once NoticeMs passes on the page clock.
        p.clock.advance(NoteEditorPane::NoticeMs);
        QVERIFY(!p.pane().notice()->isVisible());
    }

    void aCancelledCompositionLetsTheChangeIn() {
        Page p(true, {record("a", "A", "<p>base</p>", 1)});
        p.editor().setFocus();
        QInputMethodEvent compose(QStringLiteral("ni"), {});
        QCoreApplication::sendEvent(&p.editor(), &compose);
        p.store.replaceNotes({record("a", "A", "<p>theirs</p>", 50)});
        QInputMethodEvent cancel;
        // An event with no preedit and no commit ends the composition, so the held change is
        // loaded and no copy is made.
        QCoreApplication::sendEvent(&p.editor(), &cancel);
        QCOMPARE(p.editor().toPlainText(), QStringLiteral("theirs"));
        QCOMPARE(p.store.notes().size(), 1);
    }

    void conflictCopiesOfAMergeAreAnnounced() {
        Page p(true, {record("a", "A", "<p>x</p>", 1), record("c", "A（冲突副本）", "<p>y</p>", 1)});
        // Announcing a copy by id shows a notice quoting that copy's title.
        p.store.announceConflictCopies({"c"});
        QVERIFY(p.pane().notice()->isVisible());
        QVERIFY(p.pane().notice()->text().contains(QStringLiteral("「A（冲突副本）」")));
    }

    void aNoteEditedOnTwoDevicesKeepsBothThroughTheMerge() {
        Page p(true, {record("a", "A", "<p>base</p>", 1)});
        NoteSyncList local(p.store);
        // Captured before the local edit, this snapshot is the common ancestor for the three-way
        // merge.
        const SyncList base = local.records();
        p.clock.advance(1000);
        p.editor().moveCursor(QTextCursor::End);
        p.typeInBody("1");
        // The other device's later edit of the same body.
        SyncList remote;
        // The remote edit at Start + 5000 is later than the local one at Start + 1000, so it keeps
        // the note and the local text goes to a copy.
        remote.append(record("a", "A", "<p>theirs</p>", Start + 5000));
        const ListMergeResult merged = mergeLists(&base, local.records(), remote, NoteSyncList::policy());
        local.replaceRecords(merged.records);
        p.store.announceConflictCopies(merged.conflictCopies);

        QCOMPARE(merged.conflictCopies.size(), 1);
        QCOMPARE(p.store.note("a")->content(), QStringLiteral("<p>theirs</p>"));
        const Note copy = *p.store.note(merged.conflictCopies.first());
        QCOMPARE(copy.content(), QStringLiteral("<p>base1</p>"));
        QVERIFY(copy.title().endsWith(SyncPolicy::ConflictMark));
        // The editor shows the note as it now is, and says where this device's text went.
        QCOMPARE(p.editor().toPlainText(), QStringLiteral("theirs"));
        QVERIFY(p.pane().notice()->isVisible());
        QVERIFY(p.pane().notice()->text().contains(copy.title()));
        QCOMPARE(p.rowTitles().size(), 2);
    }

    void narrowWindowsStackTheList() {
        // Below some width the list stacks (0); otherwise it widens in steps: 700 gives 280, 800
        // gives 320, 1100 gives 360.
        QCOMPARE(NotesView::listWidthFor(500), 0);
        QCOMPARE(NotesView::listWidthFor(700), 280);
        QCOMPARE(NotesView::listWidthFor(800), 320);
        QCOMPARE(NotesView::listWidthFor(1100), 360);
        Page p;
        // The 1000-pixel-wide page gets a 320-pixel list.
        QCOMPARE(p.list().width(), 320);
        p.page->resize(600, 700);
        QCoreApplication::processEvents();
        QCOMPARE(p.page->width(), 600);
        // At 600 pixels the list takes the full width and the editor pane sits below it.
        QCOMPARE(p.list().width(), 600);
        QVERIFY(p.pane().geometry().top() >= p.list().geometry().bottom());
    }
};

// QTEST_MAIN builds the QApplication that widgets, tooltips and input-method events need.
QTEST_MAIN(TestNotesView)
#include "tst_notesview.moc"
