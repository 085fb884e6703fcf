/*
 * Builds the soft-key pages of the measurement screen. Each constructor makes its keys with the
 * shared softkeys helpers and adds them to the base page's layout top to bottom, so layout order
 * is F1-to-F5 order. Blanks fill the places a page leaves unused, and the page styles either
 * itself or each key. The keys stay in public members for the screens to wire up.
 */
#include "gui/shell/MeasureKeyPages.h"

#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/SoftKeyParts.h"

#include <QVBoxLayout>

namespace {

using namespace softkeys;

} // namespace

FuncSourMore::FuncSourMore(QWidget *parent)
    : FuncWidget(parent)
{
    // A blank takes the F1 place, so the four keys that follow land on F2 to F5.
    m_layout->addWidget(blank(this));
    m_editButton = key(this, tr("Edit"), Qt::Key_F2);
    m_syncEnableButton = key(this, tr("Sync\nEnable"), Qt::Key_F3);
    m_loadOnButton = key(this, tr("Load\nOn"), Qt::Key_F4, false);
    m_loadOffButton = key(this, tr("Load\nOff"), Qt::Key_F5, false);
    m_loadOnButton->setEnabled(false);
    m_loadOffButton->setEnabled(false);
    for (QWidget *w : { m_editButton, m_syncEnableButton, m_loadOnButton, m_loadOffButton })
        m_layout->addWidget(w);
    setStyle(Blue, Row, NoColor);
}

// The single "Edit" key of the trigger and spare pages.
static FuncButton *editOnlyPage(FuncWidget *page, QVBoxLayout *layout, const QString &text)
{
    // The page's five places: a blank, Edit on F2, then three blanks.
    FuncButton *edit = key(page, text, Qt::Key_F2);
    layout->addWidget(blank(page));
    layout->addWidget(edit);
    for (int i = 0; i < 3; ++i)
        layout->addWidget(blank(page));
    return edit;
}

FuncProgTrigger::FuncProgTrigger(QWidget *parent)
    : FuncWidget(parent)
    , m_editButton(editOnlyPage(this, m_layout, tr("Edit")))
{
    setStyle(Green, Row, NoColor);
}

FuncMore::FuncMore(QWidget *parent)
    : FuncWidget(parent)
    , m_editButton(editOnlyPage(this, m_layout, tr("Edit")))
{
    setStyle(Red, Row, NoColor);
}

FuncAcquire::FuncAcquire(QWidget *parent)
    : FuncWidget(parent)
{
    // These keys are styled one by one instead of through setStyle. The five go in the order F1 to
    // F5 with no blank.
    m_initiateButton = styled(key(this, tr("Initiate"), Qt::Key_F1, false), Red, Blue);
    m_editButton = styled(key(this, tr("Edit"), Qt::Key_F2), Red, NoColor);
    m_abortButton = styled(key(this, tr("Abort"), Qt::Key_F3, false), Red, Pink);
    m_msyncButton = styled(key(this, tr("MSync"), Qt::Key_F4, false), Red, Green);
    m_triggerButton = styled(key(this, tr("*TRG"), Qt::Key_F5, false), Red, Yellow);
    for (QWidget *w :
        { m_initiateButton, m_editButton, m_abortButton, m_msyncButton, m_triggerButton })
        m_layout->addWidget(w);
    limitHeight(this);
}

FuncData::FuncData(QWidget *parent)
    : FuncWidget(parent)
{
    // The keys are made first and placed afterwards; the blank added below leaves F1 empty and
    // puts Edit on F2.
    m_editButton = styled(key(this, tr("Edit"), Qt::Key_F2), Red, NoColor);
    m_startButton = styled(key(this, tr("Start"), Qt::Key_F3, false), Red, Blue);
    m_stopButton = styled(key(this, tr("Stop"), Qt::Key_F4, false), Red, Pink);
    m_resetButton = styled(key(this, tr("Reset"), Qt::Key_F5, false), Red, Green);
    m_layout->addWidget(blank(this));
    for (QWidget *w : { m_editButton, m_startButton, m_stopButton, m_resetButton })
        m_layout->addWidget(w);
    limitHeight(this);
}

FuncDisplay::FuncDisplay(QWidget *parent)
    : FuncWidget(parent)
{
    m_editButton = styled(key(this, tr("Edit"), Qt::Key_F2), Red, NoColor);
    // Table and Chart are made inside a group rather than on the page, and the group takes the F3
    // and F4 places as one widget.
    GroupFunc *views = group(this, 0);
    m_tableButton = styled(key(views, tr("Table"), Qt::Key_F3), Red, Blue);
    m_chartButton = styled(key(views, tr("Chart"), Qt::Key_F4), Red, Green);
    // 41 high, not 42: two keys of 42 push the page to 217 pixels, past its 215, and the
    // squeezed group lays its keys over each other.
    for (FuncButton *button : { m_tableButton, m_chartButton }) {
        // Minimum and maximum height are both 41, so the layout can neither stretch nor squeeze
        // either key.
        button->setMinimumHeight(41);
        button->setMaximumSize(KeyWidth, 41);
        addTo(views, button);
    }
    // Blank, Edit, the two-key group and a blank fill the five places.
    m_layout->addWidget(blank(this));
    m_layout->addWidget(m_editButton);
    m_layout->addWidget(views);
    m_layout->addWidget(blank(this));
    setStyle(Red, Row, NoColor);
    limitHeight(this);
}
