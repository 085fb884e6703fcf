#include "gui/shell/Vek3r.h"

#include "engine/Basic.h"
#include "engine/ELoad.h"
#include "engine/PanelMemory.h"
#include "engine/Source.h"
#include "engine/Status.h"
#include "gui/program/PictProgramEdit.h"
#include "gui/program/PictProgramExport.h"
#include "gui/program/PictProgramSelect.h"
#include "gui/shell/PanelControl.h"
#include "gui/shell/PictSystError.h"
#include "gui/shell/ScreenCapture.h"
#include "gui/shell/ScreenSaver.h"
#include "gui/shell/SlaveScreen.h"
#include "gui/shell/Ui_Vek3r.h"
#include "gui/system/PictAdmin.h"
#include "gui/system/PictConfig.h"
#include "gui/system/PictFile.h"
#include "gui/system/PictInformation.h"
#include "gui/system/PictInterface.h"
#include "gui/system/PictUSBFile.h"
#include "gui/toolkit/Chart.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/Meter.h"
#include "instrument/InstrumentConfigInfo.h"
#include "instrument/ModelInformation.h"
#include "resources/PanelResources.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QCoreApplication>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QStackedWidget>

#include <utility>
#include <csignal>

std::atomic<Vek3r *> Vek3r::s_pSelf { nullptr };

Vek3r::Vek3r(const PanelEngine &engine, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , ui(new Ui_Vek3r)
{
    PanelResources::init();
    ui->setupUi(this);
    s_pSelf.store(this);
    m_screenSaver = new ScreenSaver(this);
    createWidgets();
    createLayout();
    createConnections();
    if (m_engine.panelHardware) {
        m_rotaryEncoder.start(QThread::InheritPriority);
        PanelControl::initialize();
    }
    // The beeper settings as the instrument configuration stored them.
    if (m_engine.root) {
        if (const InstrumentConfigInfo *config = m_engine.root->config()) {
            PanelControl::s_keyBeepEnabled = config->keyBeep;
            PanelControl::s_scpiBeepEnabled = config->scpiBeep;
            PanelControl::s_alarmBeepEnabled = config->protectionBeep;
        }
    }
    qApp->installEventFilter(this);
}

void Vek3r::createWidgets()
{
    // The home screen reaches the program editor on range changes, so the editor comes first.
    m_pictProgramEdit = new PictProgramEdit(this);
    m_pictMeasure = new PictMeasure(this, m_engine);
    m_pictProgramSelect = new PictProgramSelect(this);
    m_pictFile = new PictFile(this, m_engine.root);
    m_pictUSBFile = new PictUSBFile(this, m_engine.logger, m_engine.acquire);
    m_pictProgramExport = new PictProgramExport(this);
    m_pictConfig = new PictConfig(this);
    m_pictInterface = new PictInterface(this);
    m_pictInformation = new PictInformation(m_engine.model,
        this,
        m_engine.network,
        m_engine.root ? m_engine.root->calibration() : nullptr);
    // "*RST" on the error list resets as the remote *RST does; without an engine root it is
    // refused by the list itself.
    PictSystError::ResetSettings reset;
    if (vek::ELoad *root = m_engine.root) {
        reset = [root] {
            return short(vek::PanelMemory().rst(root->presets()));
        };
    }
    m_pictSystError = new PictSystError(this, reset);
    m_pictAdmin = new PictAdmin(this);

    const auto action = [this](std::initializer_list<QKeySequence> keys) {
        auto *a = new QAction(this);
        a->setShortcuts(QList<QKeySequence>(keys));
        return a;
    };
    m_actionMenu1 = action({ QKeySequence(Qt::Key_F11), QKeySequence(Qt::ALT + Qt::Key_S) });
    m_actionMenu2 = action({ QKeySequence(Qt::Key_F12), QKeySequence(Qt::ALT + Qt::Key_M) });
    m_actionMenu3 = action({ QKeySequence(Qt::Key_VolumeDown), QKeySequence(Qt::ALT + Qt::Key_P) });
    m_actionMenu4 = action({ QKeySequence(Qt::Key_VolumeUp), QKeySequence(Qt::ALT + Qt::Key_Y) });
    m_actionLoadToggle = action({ QKeySequence(Qt::Key_VolumeMute) });
    m_actionLoadOn = action({ QKeySequence(Qt::ALT + Qt::Key_O) });
    m_actionLoadOff = action({ QKeySequence(Qt::ALT + Qt::Key_F) });
    m_shortcutStop = new QShortcut(QKeySequence(Qt::Key_Stop), this);
}

void Vek3r::createLayout()
{
    m_pages = new QStackedWidget(this);
    for (QWidget *page : std::initializer_list<QWidget *> { m_pictProgramEdit,
             m_pictMeasure,
             m_pictProgramSelect,
             m_pictFile,
             m_pictUSBFile,
             m_pictProgramExport,
             m_pictConfig,
             m_pictInterface,
             m_pictInformation,
             m_pictSystError,
             m_pictAdmin })
        m_pages->addWidget(page);
    m_pages->setCurrentWidget(m_pictMeasure);
    ui->topLayout->addWidget(m_pages);
    addActions({ m_actionMenu1,
        m_actionMenu2,
        m_actionMenu3,
        m_actionMenu4,
        m_actionLoadToggle,
        m_actionLoadOn,
        m_actionLoadOff });
}

void Vek3r::createConnections()
{
    connect(this, &Vek3r::scpiErrorQueued, this, &Vek3r::onScpiErrorQueue);
    connect(this, &Vek3r::scpiErrorDecued, this, &Vek3r::onScpiErrorQueue);
    connect(this, &Vek3r::scpiErrorQueued, m_pictSystError, &PictSystError::onScpiErrorQueue);
    connect(this, &Vek3r::scpiErrorDecued, m_pictSystError, &PictSystError::onScpiErrorDecue);
    connect(m_pictSystError, &PictSystError::scpiErrorDecued, this, &Vek3r::scpiErrorDecued);

    if (m_engine.status) {
        connect(m_engine.status, &vek::Status::loadChanged, this, &PanelControl::lightLoadLED);
        connect(m_engine.status, &vek::Status::slaveChanged, this, &Vek3r::onSlaveChange);
        connect(m_engine.status, &vek::Status::slaveDetected, this, &Vek3r::onSlaveDetect);
    }

    connect(this, &Vek3r::keyEmulated, this, &Vek3r::onKeyEmulate);
    // In the encoder's thread: a step of 0 or less is Down, a positive one Up.
    connect(
        &m_rotaryEncoder,
        &Qt::RotaryEncoder::value,
        this,
        [this](short axis) {
            Q_EMIT keyEmulated(axis > 0 ? Qt::Key_Up : Qt::Key_Down);
        },
        Qt::DirectConnection);
    // The stop key ends the program as SIGQUIT does (ShutdownSignals): saves, exit code 1.
    connect(m_shortcutStop, &QShortcut::activated, this, [] {
        std::raise(SIGQUIT);
    });

    connect(m_actionMenu1, &QAction::triggered, this, &Vek3r::onMenuKey1);
    connect(m_actionMenu2, &QAction::triggered, this, [this] {
        onMenuKey(ui->FuncModeMeasure);
    });
    connect(m_actionMenu3, &QAction::triggered, this, [this] {
        onMenuKey(ui->FuncModeProgram);
    });
    connect(m_actionMenu4, &QAction::triggered, this, &Vek3r::onMenuKey4);
    connect(m_actionLoadToggle, &QAction::triggered, this, [this] {
        switchLoad(!vek::Source::m_stateLoad.load());
    });
    connect(m_actionLoadOn, &QAction::triggered, this, [this] {
        switchLoad(true);
    });
    connect(m_actionLoadOff, &QAction::triggered, this, [this] {
        switchLoad(false);
    });

    for (QObject *key : std::initializer_list<QObject *> { ui->subsystAcquire,
             ui->subsystData,
             ui->subsystDisplay,
             ui->progExecute,
             ui->ProgTriger })
        connectPage(key, m_pictMeasure);
    connectPage(ui->subsystMemory, m_pictUSBFile);
    connectPage(ui->progSelect, m_pictProgramSelect);
    connectPage(ui->progEdit, m_pictProgramEdit);
    connectPage(ui->progMemory, m_pictProgramExport);
    connectPage(ui->systConfig, m_pictConfig);
    connectPage(ui->systInterface, m_pictInterface);
    connectPage(ui->systFile, m_pictFile);
    connectPage(ui->systError, m_pictSystError);
    connectPage(ui->systAdmin, m_pictAdmin);
    connectPage(ui->systInfomation, m_pictInformation);

    m_screenCapture = new ScreenCapture(this);
    connect(m_screenCapture, &ScreenCapture::captureRequested, this, &Vek3r::captureRequested);
    connect(this, &Vek3r::captureRequested, this, &Vek3r::onCaptureRequest);
    IFMAIN_HcopSdumData::setSource(m_screenCapture);

    if (m_engine.root && m_engine.root->config()) {
        const InstrumentConfigInfo *config = m_engine.root->config();
        m_screenSaver->configure(config->saver, config->saverDelay);
    } else {
        m_screenSaver->configure(false, m_screenSaver->delay());
    }
}

void Vek3r::connectPage(QObject *key, QWidget *page)
{
    connect(static_cast<FuncButton *>(key), &QAbstractButton::clicked, this, [this, page] {
        m_pages->setCurrentWidget(page);
    });
}

Vek3r::~Vek3r()
{
    qApp->removeEventFilter(this);
    // The screen dump reads the live window's capture; a later window has taken it over.
    // No step reaches the window while it goes.
    m_rotaryEncoder.stop();
    m_rotaryEncoder.wait();
    Vek3r *self = this;
    if (s_pSelf.compare_exchange_strong(self, nullptr))
        IFMAIN_HcopSdumData::setSource(nullptr);
    delete m_slaveScreen;
    delete ui;
}

void Vek3r::setPowerOnActions(Action applyPowerOn, Action saveState)
{
    m_applyPowerOn = std::move(applyPowerOn);
    m_saveState = std::move(saveState);
}

void Vek3r::initialize()
{
    if (m_applyPowerOn)
        m_applyPowerOn();
}

void Vek3r::showEvent(QShowEvent *event)
{
    if (!m_shownOnce) {
        m_shownOnce = true;
        // Queued: the window is not hidden again from inside its own show.
        if (m_engine.status && m_engine.status->slave())
            QMetaObject::invokeMethod(
                this, [this] { onSlaveChange(true); }, Qt::QueuedConnection);
        else
            initialize();
    }
    QWidget::showEvent(event);
}

void Vek3r::onSlaveChange(bool slave)
{
    if (slave == m_slave)
        return;
    m_slave = slave;
    if (slave) {
        PanelControl::lightLoadLED(false);
        if (!m_slaveScreen)
            m_slaveScreen = new SlaveScreen(m_engine.status);
        m_slaveScreen->setGeometry(geometry());
        m_slaveScreen->show();
        hide();
        return;
    }
    initialize();
    // The window was shown once already, so this show applies nothing more.
    if (isFullScreen())
        showFullScreen();
    else
        show();
    if (m_slaveScreen)
        m_slaveScreen->hide();
}

void Vek3r::onSlaveDetect()
{
    PanelControl::lightLoadLED(false);
    if (m_saveState)
        m_saveState();
    if (m_exitRequested)
        return;
    m_exitRequested = true;
    QCoreApplication::exit(1);
    close();
}

void Vek3r::notifyScpiErrorQueued()
{
    if (Vek3r *window = s_pSelf.load())
        Q_EMIT window->scpiErrorQueued();
}

void Vek3r::notifyScpiErrorDecued()
{
    if (Vek3r *window = s_pSelf.load())
        Q_EMIT window->scpiErrorDecued();
}

void Vek3r::onScpiErrorQueue()
{
    m_pictMeasure->onViewScpiErrorChange();
}

void Vek3r::onKeyEmulate(int code)
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        return;
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    // Posted, not sent: the key takes the way of a real one.
    if (code <= 255) {
        QCoreApplication::postEvent(target,
            new QKeyEvent(QEvent::KeyPress,
                code,
                Qt::NoModifier,
                QString(QChar::fromLatin1(char(code))),
                false,
                1));
        return;
    }
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier));
    // A synthetic Return is released at once, so it never holds the key.
    if (code == Qt::Key_Return)
        QCoreApplication::postEvent(
            target, new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier));
}

void Vek3r::onCaptureRequest()
{
    m_screenCapture->capture();
}

// The key lock is not built: the keys are always free, so every key press and shortcut wakes.
bool Vek3r::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::Shortcut)
        m_screenSaver->wake();
    return QWidget::eventFilter(watched, event);
}

void Vek3r::setWaveformUiEnable(bool enable)
{
    ui->SourceWaveform->setEnabled(enable);
}

void Vek3r::setSineWaveformUiEnable(bool on)
{
    ui->SourceSine->setEnabled(on && m_engine.model && m_engine.model->hasSine());
}

void Vek3r::setRangeUiEnable(bool enable)
{
    ui->SourceRange->setEnabled(enable);
}

void Vek3r::setUiInitateProgram(bool running)
{
    m_actionMenu1->setEnabled(!running);
    if (!running || ui->FuncMode->currentWidget() != ui->FuncModeSource)
        return;
    ui->FuncMode->setCurrentWidget(ui->FuncModeProgram);
    Q_EMIT ui->progExecute->clicked(false);
    m_pages->setCurrentWidget(m_pictMeasure); // the run panel is on the home screen
    const bool barVisible = ui->FuncMode->isVisible();
    m_pictMeasure->viewSubFuncKey(barVisible, PictMeasure::Program, PictMeasure::Program);
    m_pictMeasure->meter()->viewMeasLargeFont(!barVisible);
}

int Vek3r::menuIndex(QWidget *group) const
{
    if (group == ui->FuncModeMeasure)
        return PictMeasure::Measure;
    if (group == ui->FuncModeProgram)
        return PictMeasure::Program;
    if (group == ui->FuncModeSystem)
        return PictMeasure::System;
    return PictMeasure::Source;
}

void Vek3r::viewFuncKey(bool show, GroupFunc *group)
{
    m_pictMeasure->viewSubFuncKey(show,
        PictMeasure::MenuMode(menuIndex(group)),
        PictMeasure::MenuMode(menuIndex(ui->FuncMode->currentWidget())));
    ui->FuncMode->setVisible(show);
}

bool Vek3r::clickMenuKey(GroupFunc *group, bool checked)
{
    const bool open = group && (ui->FuncMode->isHidden() || ui->FuncMode->currentWidget() != group);
    viewFuncKey(open, open ? group : nullptr);
    m_pictMeasure->meter()->viewMeasLargeFont(!open);
    m_pictMeasure->chart()->viewMeasLargeFont(!open);
    if (!open)
        return false;
    ui->FuncMode->setCurrentWidget(group);
    if (QPushButton *key = group->checkPushButton())
        Q_EMIT key->clicked(checked);
    return true;
}

void Vek3r::onMenuKey1()
{
    clickMenuKey(ui->FuncModeSource, false);
    m_pages->setCurrentWidget(m_pictMeasure);
    // The key lock is not built: the panel is never locked.
    m_pictMeasure->clearKeyLockMode();
}

void Vek3r::onMenuKey(GroupFunc *group)
{
    if (!clickMenuKey(group, false))
        m_pages->setCurrentWidget(m_pictMeasure);
}

void Vek3r::onMenuKey4()
{
    onMenuKey(ui->FuncModeSystem);
}

void Vek3r::switchLoad(bool on)
{
    // A refusal (a program runs) leaves the load as it is; the panel shows the state it gets.
    if (m_engine.basic)
        m_engine.basic->setOutput(on);
}
