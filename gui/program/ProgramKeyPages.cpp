/*
 * Builds the three soft-key pages of the program screens with the toolkit's key() helper, each
 * adding its FuncButtons top to bottom to the inherited m_layout in F1 to F5 order. FuncProg and
 * FuncProgExport stay as built. FuncProgExecute is driven afterwards through setState(), which
 * relabels, rebinds and enables its keys from one table indexed by the state. isMSyncState() reads
 * back which label F5 carries, so a press can be routed.
 */
#include "gui/program/ProgramKeyPages.h"

#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/SoftKeyParts.h"

#include <QVBoxLayout>

using namespace softkeys;

FuncProg::FuncProg(QWidget *parent)
    : FuncWidget(parent)
{
    // Only Select omits the last argument, which every other key on these pages passes as false.
    m_selectButton = key(this, tr("Select"), Qt::Key_F1);
    m_renameButton = key(this, tr("Rename"), Qt::Key_F2, false);
    m_createButton = key(this, tr("Create"), Qt::Key_F3, false);
    m_subButton = key(this, tr("Sub"), Qt::Key_F4, false);
    m_deleteButton = key(this, tr("Delete..."), Qt::Key_F5, false);
    for (QWidget *w :
        { m_selectButton, m_renameButton, m_createButton, m_subButton, m_deleteButton })
        m_layout->addWidget(w);
    setStyle(Green, Row, NoColor);
}

FuncProgExport::FuncProgExport(QWidget *parent)
    : FuncWidget(parent)
{
    m_copyButton = key(this, tr("Copy"), Qt::Key_F1, false);
    m_pasteButton = key(this, tr("Paste"), Qt::Key_F2, false);
    m_overwriteButton = key(this, tr("Over\nwrite..."), Qt::Key_F3, false);
    // The trailing blank is part of the text.
    m_switchButton = key(this, tr("USB\u21d4\nInternal "), Qt::Key_F5, false);
    // 5 pixels down, not 14: five 38-pixel keys 5 apart then end at the page's 215 pixels.
    m_layout->setContentsMargins(0, 5, 0, 0);
    for (QWidget *w : { m_copyButton, m_pasteButton, m_overwriteButton })
        m_layout->addWidget(w);
    // Fills the F4 slot so the switch key lands in F5's place.
    m_layout->addWidget(blank(this));
    m_layout->addWidget(m_switchButton);
    // The stretch after the keys takes the leftover height, so the keys keep their natural heights
    // at the top.
    m_layout->addStretch();
    setStyle(Green, Row, NoColor);
}

FuncProgExecute::FuncProgExecute(QWidget *parent)
    : FuncWidget(parent)
{
    m_initiateButton = styled(key(this, tr("Initiate"), Qt::Key_F1, false), Green, Blue);
    m_abortButton = styled(key(this, tr("Abort"), Qt::Key_F2, false), Green, Pink);
    m_suspendButton = styled(key(this, tr("Suspend"), Qt::Key_F3, false), Green, Yellow);
    m_resumeButton = styled(key(this, tr("Resume"), Qt::Key_F4, false), Green, Green);
    m_msyncButton = styled(key(this, tr("MSync"), Qt::Key_F5, false), Green, Orange);
    for (QWidget *w :
        { m_initiateButton, m_abortButton, m_suspendButton, m_resumeButton, m_msyncButton })
        m_layout->addWidget(w);
    limitHeight(this);
}

void FuncProgExecute::setState(state state)
{
    // An empty text also drops the panel key; it comes back only with a text.
    m_msyncButton->setText(QString());
    // Only the two wait states put a label back; StateRun, for example, leaves F5 blank and, by
    // the table, disabled.
    if (state == StateWaitMSync || state == StateWaitTrigger) {
        m_msyncButton->setText(state == StateWaitMSync ? tr("MSync") : tr("Trigger"));
        m_msyncButton->setShortcut(Qt::Key_F5);
    }
    struct Enabled
    {
        bool initiate, abort, suspend, resume, f5;
    };
    // Rows follow the enum order, so the state indexes them directly: StatePause (2) enables only
    // Abort and Resume.
    static const Enabled table[] = {
        { true, false, false, false, false }, // StateIdle
        { false, true, true, false, false }, // StateRun
        { false, true, false, true, false }, // StatePause
        { false, true, false, false, true }, // StateWaitMSync
        { false, true, false, false, true }, // StateWaitTrigger
        { false, true, false, false, false }, // StateAbortOnly
    };
    // A value outside the enum, such as one cast from an int, disables all five keys instead of
    // reading past the table.
    const bool known = state >= StateIdle && state <= StateAbortOnly;
    const Enabled keys = known ? table[state] : Enabled { false, false, false, false, false };
    m_initiateButton->setEnabled(keys.initiate);
    m_abortButton->setEnabled(keys.abort);
    m_suspendButton->setEnabled(keys.suspend);
    m_resumeButton->setEnabled(keys.resume);
    m_msyncButton->setEnabled(keys.f5);
}

bool FuncProgExecute::isMSyncState() const
{
    // Compares the translated label, so F5 gives false both when it is blank and when it reads
    // Trigger.
    return m_msyncButton->text() == tr("MSync");
}
