/*
 * Builds the administration page: a stack holding the date and time, sanitize and update pages,
 * set beside one key panel that all three pages share. The constructor creates the widgets, lays
 * them out, then wires the panel's page keys, each of which brings its page to the front of the
 * stack. The date and time page is added first, so it is index 0 and shows until a key is clicked.
 */
#include "gui/system/PictAdmin.h"

#include "gui/system/PictDateTime.h"
#include "gui/system/PictSanitize.h"
#include "gui/system/PictUpdate.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/FuncButton.h"

#include <QHBoxLayout>
#include <QStackedWidget>

PictAdmin::PictAdmin(const vek::LoadState *load, QWidget *parent)
    : QWidget(parent)
{
    createWidgets(load);
    createLayout();
    createConnections();
    // setChecked emits no clicked signal, so the stack is not switched here; it only marks the key
    // that matches the page already in front.
    m_funcSystemAdmin->m_dateTimeButton->setChecked(true);
}

void PictAdmin::createWidgets(const vek::LoadState *load)
{
    m_funcSystemAdmin = new FuncSystemAdmin(this);
    m_stackedWidget = new QStackedWidget(this);
    m_pictDateTime = new PictDateTime(m_funcSystemAdmin, this);
    m_pictSanitize = new PictSanitize(m_funcSystemAdmin, this);
    // The update page alone also gets the load state, which may be null.
    m_pictUpdate = new PictUpdate(m_funcSystemAdmin, load, this);
}

void PictAdmin::createLayout()
{
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stretch 0 for the stack and 1 for the panel, so any spare width goes to the panel.
    layout->addWidget(m_stackedWidget, 0);
    layout->addWidget(m_funcSystemAdmin, 1);
    m_stackedWidget->addWidget(m_pictDateTime);
    m_stackedWidget->addWidget(m_pictSanitize);
    m_stackedWidget->addWidget(m_pictUpdate);
}

void PictAdmin::createConnections()
{
    // The date and time page sets the panel's mode itself when it shows.
    connect(m_funcSystemAdmin->m_dateTimeButton, &QAbstractButton::clicked, this, [this] {
        m_stackedWidget->setCurrentWidget(m_pictDateTime);
    });
    // Unlike the date and time page, these two pages leave the panel's mode to their key, so the
    // action key changes here together with the page.
    connect(m_funcSystemAdmin->m_sanitizeButton, &QAbstractButton::clicked, this, [this] {
        m_stackedWidget->setCurrentWidget(m_pictSanitize);
        m_funcSystemAdmin->setFuncMode(FuncSystemAdmin::ModeSanitize);
    });
    connect(m_funcSystemAdmin->m_updateButton, &QAbstractButton::clicked, this, [this] {
        m_stackedWidget->setCurrentWidget(m_pictUpdate);
        m_funcSystemAdmin->setFuncMode(FuncSystemAdmin::ModeUpdate);
    });
}
