#include "gui/shell/Vek3r.h"

#include "commands/CTRL_SINK.h"
#include "engine/Basic.h"
#include "engine/ELoad.h"
#include "engine/PanelMemory.h"
#include "engine/Source.h"
#include "engine/Status.h"
#include "gui/program/PictProgramEdit.h"
#include "gui/program/PictProgramExport.h"
#include "gui/program/PictProgramSelect.h"
#include "gui/shell/PanelControl.h"
#include "gui/shell/PanelKeyRules.h"
#include "gui/shell/PictSystError.h"
#include "gui/shell/ScreenCapture.h"
#include "gui/shell/ScreenSaver.h"
#include "gui/shell/SlaveScreen.h"
#include "gui/shell/Ui_Vek3r.h"
#include "gui/shell/zoKeylock.h"
#include "gui/system/PictAdmin.h"
#include "gui/system/PictConfig.h"
#include "gui/system/PictFile.h"
#include "gui/system/PictInformation.h"
#include "gui/system/PictInterface.h"
#include "gui/system/PictUSBFile.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/toolkit/Chart.h"
#include "gui/toolkit/FilePageActions.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/Meter.h"
#include "gui/toolkit/NewestValues.h"
#include "gui/toolkit/zoDialogMessage.h"
#include "gui/toolkit/zoMessageBox.h"
#include "instrument/InstrumentConfigInfo.h"
#include "instrument/ModelInformation.h"
#include "platform/CrossThreadRequest.h"
#include "platform/OrderedMutex.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserAsync.h"
#include "remote/ZOValueManager.h"
#include "resources/PanelResources.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QState>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <utility>

std::atomic<Vek3r *> Vek3r::s_pSelf { nullptr };

Vek3r::Vek3r(const PanelEngine &engine, QWidget *parent, const ReturnKeyTiming &returnTiming)
    : QWidget(parent)
    , m_engine(engine)
    , m_returnTiming(returnTiming)
    , ui(new Ui_Vek3r)
{
    PanelResources::init();
    ui->setupUi(this);
    setFixedSize(PanelSize);
    s_pSelf.store(this);
    createKeyLock();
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
            const InstrumentConfigInfo stored = config->snapshot();
            PanelControl::s_keyBeepEnabled = stored.keyBeep;
            PanelControl::s_scpiBeepEnabled = stored.scpiBeep;
            PanelControl::s_alarmBeepEnabled = stored.protectionBeep;
        }
    }
    qApp->installEventFilter(this);
}

void Vek3r::showOnPanel()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen && screen->size() == PanelSize) {
        showFullScreen();
        return;
    }
    if (screen)
        move(screen->geometry().topLeft());
    show();
}

void Vek3r::createKeyLock()
{
    m_keylock = new zoKeylock;
    // The stored lock and level (the defaults without a configuration); a lock asked for here
    // takes effect once the machine runs.
    const InstrumentConfigInfo *config = m_engine.root ? m_engine.root->config() : nullptr;
    const InstrumentConfigInfo stored = config ? config->snapshot() : InstrumentConfigInfo();
    applyKeyLockLevel(stored.keyLockLevel);
    if (stored.keyLock)
        m_keylock->setKeyLock(true);
}

void Vek3r::createWidgets()
{
    // The home screen's mode and range reports reach the program editor (connectHomeScreen).
    m_pictProgramEdit = new PictProgramEdit(*m_engine.state, this);
    m_pictMeasure = new PictMeasure(this, m_engine);
    m_pictProgramSelect = new PictProgramSelect(*m_engine.state, this);
    m_pictFile = new PictFile(this, m_engine.root);
    m_pictUSBFile = new PictUSBFile(this, m_engine.logger, m_engine.acquire);
    m_pictProgramExport = new PictProgramExport(this);
    // "*RST" on the error list resets as the remote *RST does; without an engine root it is
    // refused by the list itself.
    PictSystError::ResetSettings reset;
    if (vek::ELoad *root = m_engine.root) {
        // The settings follow once the board reports the load off; a reset that could not
        // apply them all says so then.
        reset = [this, root] {
            const QPointer<Vek3r> self(this);
            return short(vek::PanelMemory().rst(root->presets(), [self](vek::SCPIERR_T outcome) {
                if (self && outcome != 0)
                    filepage::showError(self->m_pictSystError, outcome);
            }));
        };
    }
    m_pictSystError = new PictSystError(this, reset);
    // The configuration, interface, admin and information pages are built at their first
    // show (builtPage): they fill themselves from the engine when shown, and a panel that
    // stays on the home screen is spared their widgets and styling (about 3 MiB). The pages
    // above stay: they follow the engine's signals, or their lists keep the state they were
    // built in.
    m_dialogMessage = new zoDialogMessage(this);
    m_dialogMessage->setGeometry(40, 100, 240, 60);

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

    const auto shortcut = [this](int key, bool enabled) {
        auto *s = new QShortcut(QKeySequence(key), this);
        s->setEnabled(enabled);
        return s;
    };
    m_shortcutLocal = shortcut(Qt::Key_Escape, false);
    m_shortcutAlarmClear = shortcut(Qt::Key_Return, false);
    m_shortcutStop = shortcut(Qt::Key_Stop, true);
    m_returnHoldTimer = new QTimer(this);
    m_returnHoldTimer->setSingleShot(true);
    m_returnHoldTimer->setInterval(m_returnTiming.holdMs);
    m_returnReleaseTimer = new QTimer(this);
    m_returnReleaseTimer->setSingleShot(true);
    m_returnReleaseTimer->setInterval(m_returnTiming.releaseGraceMs);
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
             m_pictSystError })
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
    connectHomeScreen();
    NewestValues::follow(this, &Vek3r::scpiErrorQueued, this, &Vek3r::onScpiErrorQueue);
    NewestValues::follow(this, &Vek3r::scpiErrorDecued, this, &Vek3r::onScpiErrorQueue);
    NewestValues::follow(
        this, &Vek3r::scpiErrorQueued, m_pictSystError, &PictSystError::onScpiErrorQueue);
    NewestValues::follow(
        this, &Vek3r::scpiErrorDecued, m_pictSystError, &PictSystError::onScpiErrorDecue);
    connect(m_pictSystError, &PictSystError::scpiErrorDecued, this, &Vek3r::scpiErrorDecued);

    if (m_engine.status) {
        NewestValues::follow(
            m_engine.status, &vek::Status::loadChanged, this, &PanelControl::lightLoadLED);
        // The tone sounds while the status object is in its protected state; key and
        // remote-error beeps stay silent meanwhile.
        NewestValues::follow(
            m_engine.status, &vek::Status::alarmToneRequested, this, &PanelControl::alarmBeep);
        NewestValues::follow(
            m_engine.status, &vek::Status::slaveChanged, this, &Vek3r::onSlaveChange);
        NewestValues::follow(
            m_engine.status, &vek::Status::slaveDetected, this, &Vek3r::onSlaveDetect);
        NewestValues::follow(
            m_engine.status, &vek::Status::stateProtected, this, &Vek3r::onStateProtecte);
        NewestValues::follow(m_engine.status, &vek::Status::stateIdle, this, &Vek3r::onStateIdle);
    }

    connect(this, &Vek3r::keyEmulated, this, &Vek3r::onKeyEmulate);
    NewestValues::follow(this, &Vek3r::remoteStateChanged, this, &Vek3r::onRemoteStateChange);
    NewestValues::follow(this, &Vek3r::keyLockRequested, this, &Vek3r::applyKeyLock);
    NewestValues::follow(this, &Vek3r::keyLockLevelRequested, this, &Vek3r::applyKeyLockLevel);
    NewestValues::follow(this, &Vek3r::screenSaverRequested, m_screenSaver, &ScreenSaver::enable);
    NewestValues::follow(
        this, &Vek3r::screenSaverDelayRequested, m_screenSaver, &ScreenSaver::setDelay);
    NewestValues::follow(this, &Vek3r::identifyRequested, this, &Vek3r::showIdentify);
    connect(m_keylock->stateLocked(), &QState::entered, this, &Vek3r::onPanelKeyLock);
    connect(m_keylock->stateUnlocked(), &QState::entered, this, &Vek3r::onKeyUnlock);
    connect(m_shortcutLocal, &QShortcut::activated, this, &Vek3r::onLocalKey);
    connect(m_shortcutAlarmClear, &QShortcut::activated, this, [this] {
        if (m_engine.basic)
            m_engine.basic->clearProtection();
    });
    connect(m_shortcutStop, &QShortcut::activated, this, &Vek3r::onStopKey);
    connect(m_returnHoldTimer, &QTimer::timeout, this, &Vek3r::onReturnHoldTimeout);
    connect(m_returnReleaseTimer, &QTimer::timeout, this, &Vek3r::onReturnReleased);
    // In the encoder's thread: a step of 0 or less is Down, a positive one Up.
    connect(
        &m_rotaryEncoder,
        &Qt::RotaryEncoder::value,
        this,
        [this](short axis) {
            Q_EMIT keyEmulated(axis > 0 ? Qt::Key_Up : Qt::Key_Down);
        },
        Qt::DirectConnection);

    connect(m_actionMenu1, &QAction::triggered, this, &Vek3r::onMenuKey1);
    connect(m_actionMenu2, &QAction::triggered, this, [this] {
        onMenuKey(ui->FuncModeMeasure);
    });
    connect(m_actionMenu3, &QAction::triggered, this, [this] {
        onMenuKey(ui->FuncModeProgram);
    });
    connect(m_actionMenu4, &QAction::triggered, this, &Vek3r::onMenuKey4);
    connect(m_actionLoadToggle, &QAction::triggered, this, [this] {
        switchLoad(!m_engine.state->flag(vek::LoadState::LoadOn));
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
    // The Measure bar's "More" has no page: it refuses, and the key whose page it left on
    // screen takes the check back, so that the bar never opens on a key without a page.
    m_measurePageKey = ui->subsystAcquire; // checked at start
    for (FuncButton *key :
        { ui->subsystAcquire, ui->subsystData, ui->subsystDisplay, ui->subsystMemory })
        connect(key, &QAbstractButton::clicked, this, [this, key] {
            m_measurePageKey = key;
        });
    connect(ui->subsystSource, &QAbstractButton::clicked, this, [this] {
        zoMessageBox::refuse(this);
        Q_EMIT m_measurePageKey->clicked(false);
    });
    connectPage(ui->progSelect, m_pictProgramSelect);
    connectPage(ui->progEdit, m_pictProgramEdit);
    connectPage(ui->progMemory, m_pictProgramExport);
    connectPage(ui->systFile, m_pictFile);
    connectPage(ui->systError, m_pictSystError);
    connectPage(ui->systConfig, &Vek3r::pictConfig);
    connectPage(ui->systInterface, &Vek3r::pictInterface);
    connectPage(ui->systAdmin, &Vek3r::pictAdmin);
    connectPage(ui->systInfomation, &Vek3r::pictInformation);

    m_screenCapture = new ScreenCapture(this);
    connect(m_screenCapture, &ScreenCapture::captureRequested, this, &Vek3r::captureRequested);
    NewestValues::follow(this, &Vek3r::captureRequested, this, &Vek3r::onCaptureRequest);
    IFMAIN_HcopSdumData::setSource(m_screenCapture);

    if (m_engine.root && m_engine.root->config()) {
        const InstrumentConfigInfo stored = m_engine.root->config()->snapshot();
        m_screenSaver->configure(stored.saver, stored.saverDelay);
    } else {
        m_screenSaver->configure(false, m_screenSaver->delay());
    }
}

void Vek3r::connectHomeScreen()
{
    // The bar keys that show the home screen's own pages; connected before the page stack's
    // own keys (connectPage), so that a click picks the screen's page before the stack shows it.
    using Key = PictMeasure::BarKey;
    const std::pair<FuncButton *, Key> screenKeys[] = {
        { ui->SourceMode, Key::SourceMode },
        { ui->SourceRange, Key::SourceRange },
        { ui->SourceMore, Key::SourceMore },
        { ui->SourcePulse, Key::SourcePulse },
        { ui->SourceSine, Key::SourceSine },
        { ui->SourceLevel, Key::SourceLevel },
        { ui->SourceABC, Key::SourceMemory },
        { ui->subsystAcquire, Key::Acquire },
        { ui->subsystData, Key::Data },
        { ui->subsystDisplay, Key::Display },
        { ui->progExecute, Key::ProgExecute },
        { ui->ProgTriger, Key::ProgTrigger },
    };
    for (const auto &row : screenKeys) {
        const Key key = row.second;
        connect(row.first, &FuncButton::clicked, m_pictMeasure, [this, key] {
            m_pictMeasure->showBarKeyPage(key);
        });
    }

    connect(m_pictMeasure, &PictMeasure::waveformKeysEnabled, this, &Vek3r::setWaveformUiEnable);
    connect(m_pictMeasure, &PictMeasure::sineKeyEnabled, this, &Vek3r::setSineWaveformUiEnable);
    connect(m_pictMeasure, &PictMeasure::rangeKeyEnabled, this, &Vek3r::setRangeUiEnable);
    connect(m_pictMeasure, &PictMeasure::programActiveChanged, this, &Vek3r::setUiInitateProgram);

    PictProgramEdit *editor = m_pictProgramEdit;
    connect(m_pictMeasure, &PictMeasure::ccModeShown, editor, &PictProgramEdit::onCcModeUiChange);
    connect(m_pictMeasure, &PictMeasure::crModeShown, editor, &PictProgramEdit::onCrModeUiChange);
    connect(m_pictMeasure, &PictMeasure::cvModeShown, editor, &PictProgramEdit::onCvModeUiChange);
    connect(m_pictMeasure, &PictMeasure::cpModeShown, editor, &PictProgramEdit::onCpModeUiChange);
    connect(m_pictMeasure, &PictMeasure::currRangeShown, editor, [editor] {
        editor->viewCurrRange();
        editor->viewLaststepRange();
    });
    connect(m_pictMeasure, &PictMeasure::voltRangeShown, editor, &PictProgramEdit::viewVoltRange);
}

void Vek3r::connectPage(QObject *key, QWidget *page)
{
    connect(static_cast<FuncButton *>(key), &QAbstractButton::clicked, this, [this, page] {
        m_pages->setCurrentWidget(page);
    });
}

template <typename Page> void Vek3r::connectPage(QObject *key, Page *(Vek3r::*page)())
{
    connect(static_cast<FuncButton *>(key), &QAbstractButton::clicked, this, [this, page] {
        m_pages->setCurrentWidget((this->*page)());
    });
}

template <typename Page, typename Build> Page *Vek3r::builtPage(Page *&page, Build build)
{
    if (!page) {
        page = build();
        m_pages->addWidget(page);
    }
    return page;
}

PictConfig *Vek3r::pictConfig()
{
    return builtPage(m_pictConfig, [this] {
        return new PictConfig(this);
    });
}

PictInterface *Vek3r::pictInterface()
{
    return builtPage(m_pictInterface, [this] {
        return new PictInterface(this);
    });
}

PictInformation *Vek3r::pictInformation()
{
    return builtPage(m_pictInformation, [this] {
        return new PictInformation(m_engine.model,
            this,
            m_engine.network,
            m_engine.root ? m_engine.root->calibration() : nullptr);
    });
}

PictAdmin *Vek3r::pictAdmin()
{
    return builtPage(m_pictAdmin, [this] {
        return new PictAdmin(m_engine.state, this);
    });
}

Vek3r::~Vek3r()
{
    qApp->removeEventFilter(this);
    // The screen dump reads the live window's capture; a later window has taken it over.
    // No step reaches the window while it goes.
    m_rotaryEncoder.stop();
    {
        platform::OtherThreadWait forTheEncoder(
            &m_rotaryEncoder, "rotary encoder's reader at its end");
        m_rotaryEncoder.wait();
    }
    Vek3r *self = this;
    if (s_pSelf.compare_exchange_strong(self, nullptr))
        IFMAIN_HcopSdumData::setSource(nullptr);
    delete m_slaveScreen;
    delete ui;
    delete m_keylock;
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
                this,
                [this] {
                    onSlaveChange(true);
                },
                Qt::QueuedConnection);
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
    showOnPanel();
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

void Vek3r::onCaptureRequest()
{
    m_screenCapture->capture();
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

void Vek3r::showIdentify()
{
    m_dialogMessage->show();
    m_dialogMessage->raise();
    m_dialogMessage->activateWindow();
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
    // Closing tells the screen which menu closes: Measure leaves the chart at full height.
    viewFuncKey(open, group);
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
    if (m_keylock->state() != zoKeylock::State::Locked) {
        m_pictMeasure->clearKeyLockMode();
    } else if (m_keylock->level() == 1) {
        Q_EMIT ui->SourceABC->clicked(false);
        m_pictMeasure->setKeyLockMode();
    }
}

void Vek3r::onMenuKey(GroupFunc *group)
{
    if (!clickMenuKey(group, false))
        m_pages->setCurrentWidget(m_pictMeasure);
}

void Vek3r::onMenuKey4()
{
    if (!clickMenuKey(ui->FuncModeSystem, false))
        m_pages->setCurrentWidget(m_pictMeasure);
    else if (m_keylock->state() == zoKeylock::State::Locked && m_keylock->level() == 1)
        Q_EMIT ui->systFile->clicked(false);
}

void Vek3r::switchLoad(bool on)
{
    // A refusal (a program runs) leaves the load as it is; the panel shows the state it gets.
    if (m_engine.basic)
        m_engine.basic->loadSwitch().setOutput(on);
}

template <typename... Args>
void Vek3r::requestOfWindow(void (Vek3r::*request)(Args...), Args... args)
{
    Vek3r *window = s_pSelf.load();
    if (!window)
        return;
    if (QThread::currentThread() != window->thread()) {
        Q_EMIT(window->*request)(args...);
        return;
    }
    QMetaObject::invokeMethod(
        window,
        [window, request, args...] {
            Q_EMIT(window->*request)(args...);
        },
        Qt::QueuedConnection);
}

void Vek3r::requestKeyLock(bool on)
{
    requestOfWindow(&Vek3r::keyLockRequested, on);
}

void Vek3r::requestKeyLockLevel(int level)
{
    requestOfWindow(&Vek3r::keyLockLevelRequested, level);
}

void Vek3r::emulateKey(int code)
{
    Vek3r *window = s_pSelf.load();
    if (!window)
        return;
    // From another thread the caller waits until the window has taken the key: a stream of keys
    // keeps at most one waiting for this thread, each in its turn. The parsers' shut-down ends
    // the wait; a key not taken by then is dropped.
    platform::CrossThreadRequest::run(
        window,
        [window, code] {
            Q_EMIT window->keyEmulated(code);
        },
        "emulated key in the window's thread",
        &zo4882::ZO4882Parser::shutdownStop());
}

// The window's saver exists from its construction on, before its hooks can be called.
void Vek3r::requestScreenSaver(bool on)
{
    requestOfWindow(&Vek3r::screenSaverRequested, on);
}

void Vek3r::requestScreenSaverDelay(int seconds)
{
    requestOfWindow(&Vek3r::screenSaverDelayRequested, seconds);
}

void Vek3r::requestIdentify()
{
    requestOfWindow(&Vek3r::identifyRequested);
}

void Vek3r::applyKeyLock(bool on)
{
    // An edit in progress ends before the keys lock. Only while the keys are free: while
    // remote the Escape would be the LOCAL key, and while locked it would only beep.
    const zoKeylock::State state = m_keylock->state();
    if (on && (state == zoKeylock::State::Unlocked || state == zoKeylock::State::Init)) {
        if (QWidget *active = QApplication::activeWindow()) {
            QWidget *target = active->focusWidget() ? active->focusWidget() : active;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(0x1b)));
            QKeyEvent release(
                QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(QChar(0x1b)));
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
        }
    }
    m_keylock->setKeyLock(on);
}

void Vek3r::applyKeyLockLevel(int level)
{
    m_keylock->setLevel(level);
    Q_EMIT m_keylock->keyLockLevelChanged();
}

void Vek3r::onReturnHeld()
{
    InstrumentConfigInfo *config = m_engine.root ? m_engine.root->config() : nullptr;
    int level = m_keylock->level();
    bool lock = !m_keylock->keyLock();
    if (config) {
        // Remote settings of the same fields run under the registry's mutex; their holders let
        // it go before any wait for this thread, so the wait here is short.
        zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf;
        platform::OrderedLocker hold(registry ? registry->getMutex() : nullptr);
        level = config->keyLockLevel;
        lock = !config->keyLock;
        config->keyLock = lock;
    }
    applyKeyLockLevel(level);
    applyKeyLock(lock);
    Q_EMIT returnKeyHeld();
}

void Vek3r::onKeyEmulate(int code)
{
    QWidget *active = QApplication::activeWindow();
    if (!active || code <= 0)
        return;
    QWidget *target = active->focusWidget() ? active->focusWidget() : active;
    const QString text = code <= 255 ? QString(QChar::fromLatin1(char(code))) : QString();
    QCoreApplication::postEvent(
        target, new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, text, false, 1));
    if (code == Qt::Key_Return)
        QCoreApplication::postEvent(
            target, new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier, text, false, 1));
}

void Vek3r::showHomeLarge()
{
    viewFuncKey(false, nullptr);
    m_pictMeasure->meter()->viewMeasLargeFont(true);
    m_pages->setCurrentWidget(m_pictMeasure);
}

void Vek3r::onRemoteStateChange(bool remote)
{
    m_shortcutLocal->setEnabled(remote);
    m_keylock->setRemoteKeyLock(remote);
    viewFuncKey(false, nullptr);
    m_pictMeasure->meter()->viewMeasLargeFont(true);
    m_pictMeasure->onViewRemoteChange(remote);
    m_pages->setCurrentWidget(m_pictMeasure);
    PanelControl::keyBeep();
}

void Vek3r::onLocalKey()
{
    // The change itself comes back through remoteStateChanged(false).
    if (zo4882::ZO4882ParserAsync *handler = zo4882::ZO4882ParserAsync::s_pSelf.load()) {
        if (zo4882::_IFCTRL_SINK *sink = handler->sink())
            sink->requestRTL();
    }
    m_shortcutLocal->setEnabled(false);
}

void Vek3r::onStateProtecte(vek::Status::StatusProtections protections)
{
    // The news of the last clear is over; the box would also keep the clear key from the window.
    closeAlarmClearedBox();
    m_shortcutAlarmClear->setEnabled(true);
    m_keylock->setAlarmKeyLock(true);
    viewFuncKey(false, nullptr);
    m_pictMeasure->meter()->viewMeasLargeFont(true);
    m_pictMeasure->viewAlarmMode(protections);
    m_pictMeasure->onAlarmUiChange();
    m_pages->setCurrentWidget(m_pictMeasure);
}

void Vek3r::onStateIdle()
{
    const bool shown = m_shortcutAlarmClear->isEnabled();
    m_shortcutAlarmClear->setEnabled(false);
    m_pictMeasure->clearAlarmMode();
    m_keylock->clearAlarmKeyLock();
    if (!shown)
        return;
    // Shown, not run: the run-state machine calls this and waits for it, and an alarm that
    // comes again meanwhile must show and sound at once. Modal as before; it closes itself.
    closeAlarmClearedBox();
    auto *box = new zoMessageBox(this, false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->setText(tr("Alarm has been cleared."));
    box->show();
    m_alarmClearedBox = box;
}

void Vek3r::closeAlarmClearedBox()
{
    if (m_alarmClearedBox)
        m_alarmClearedBox->close();
    m_alarmClearedBox = nullptr;
}

bool Vek3r::closesAlarmClearedBox(QObject *receiver)
{
    // The window system's press comes to the box's window first, then to its focus widget.
    QWidget *box = m_alarmClearedBox;
    if (!box || !box->isVisible())
        return false;
    const bool forBox = receiver->isWidgetType() ? static_cast<QWidget *>(receiver)->window() == box
                                                 : receiver == box->windowHandle();
    if (!forBox)
        return false;
    closeAlarmClearedBox();
    return true;
}

void Vek3r::viewKeyLock(bool locked)
{
    showHomeLarge();
    m_pictMeasure->onViewKeyLockChange(m_keylock->keyLock(), m_keylock->level());
    m_pictFile->funcFile()->setKeyLock(locked);
    PanelControl::keyBeep();
}

void Vek3r::onPanelKeyLock()
{
    viewKeyLock(true);
}

void Vek3r::onKeyUnlock()
{
    viewKeyLock(false);
}

void Vek3r::wakeDisplay()
{
    m_screenSaver->wake();
}

void Vek3r::onStopKey()
{
    // The handler saves the state, raises the AC-fail protection and ends the program.
    std::raise(SIGQUIT);
}

bool Vek3r::passes(QObject *watched, QEvent *event) const
{
    using PanelKeyRules::Shortcut;
    const zoKeylock::State state = m_keylock->state();
    if (event->type() == QEvent::KeyPress) {
        // A key reaches the window first and its widget next; the widget's turn decides.
        if (!watched->isWidgetType())
            return true;
        return PanelKeyRules::keyPressPasses(state,
            m_keylock->level(),
            static_cast<QKeyEvent *>(event)->key(),
            watched->objectName());
    }
    const QKeySequence sequence = static_cast<QShortcutEvent *>(event)->key();
    Shortcut kind = Shortcut::Other;
    if (watched == m_shortcutStop)
        kind = Shortcut::Stop;
    else if (sequence == QKeySequence(Qt::Key_Escape))
        kind = Shortcut::Escape;
    else if (watched == m_shortcutLocal)
        kind = Shortcut::Local;
    else if (watched == m_shortcutAlarmClear)
        kind = Shortcut::AlarmClear;
    else if (watched == m_actionLoadToggle || watched == m_actionLoadOn
        || watched == m_actionLoadOff)
        kind = Shortcut::Load;
    else if (watched == m_actionMenu1)
        kind = Shortcut::Menu1;
    else if (watched == m_actionMenu2)
        kind = Shortcut::Menu2;
    else if (watched == m_actionMenu3)
        kind = Shortcut::Menu3;
    else if (watched == m_actionMenu4)
        kind = Shortcut::Menu4;
    else if (sequence.count() == 1 && sequence[0] >= Qt::Key_F1 && sequence[0] <= Qt::Key_F5)
        kind = Shortcut::SideSoftKey;
    return PanelKeyRules::shortcutPasses(state, m_keylock->level(), kind);
}

void Vek3r::refocusAfter(QWidget *closed)
{
    QWidget *owner = closed->parentWidget() ? closed->parentWidget()->window() : this;
    QPointer<QWidget> next(owner);
    // Queued: the closing window is still the active one while it hides.
    QTimer::singleShot(0, this, [this, next] {
        const QWidget *active = QApplication::activeWindow();
        if (active && active->isVisible())
            return;
        QWidget *target = next && next->isVisible() ? next.data() : this;
        if (target->isVisible())
            target->activateWindow();
    });
}

bool Vek3r::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Hide && watched != this && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow())
        refocusAfter(static_cast<QWidget *>(watched));
    // A box that Return's press opened (a refused name, say) is the active window by the time
    // the key comes up: its release ends the hold all the same, seen once at its window. Sent to
    // this window before the box took the input focus, the release is dropped while a modal box
    // blocks it: a modal box shown under the press ends it as a tap at the hold time.
    if (type == QEvent::KeyRelease && watched->isWindowType() && watched != windowHandle())
        endReturnPress(static_cast<QKeyEvent *>(event));
    if (type == QEvent::Show && watched != this && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow() && static_cast<QWidget *>(watched)->isModal()
        && (m_returnHoldTimer->isActive() || m_returnHoldDeferred))
        m_returnBoxed = true;
    if (type != QEvent::KeyPress && type != QEvent::Shortcut)
        return QWidget::eventFilter(watched, event);
    const bool free = m_keylock->state() == zoKeylock::State::Unlocked;
    // The stop key comes as a press only where its shortcut is out of reach (another of the
    // program's windows is active: a box): it stops all the same, whatever the box or the lock.
    // Taken at its first receiver, the box's window.
    if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Stop) {
        closesAlarmClearedBox(watched);
        onStopKey();
        return true;
    }
    if (type == QEvent::KeyPress && closesAlarmClearedBox(watched)) {
        // The key that closes the box wakes the display as any other key does.
        if (free)
            wakeDisplay();
        return true;
    }
    if (free) {
        wakeDisplay();
        return QWidget::eventFilter(watched, event);
    }
    if (passes(watched, event))
        return QWidget::eventFilter(watched, event);
    PanelControl::keyBeep();
    return true;
}

void Vek3r::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return) {
        // A press right after a release continues the hold; so do repeats while it runs.
        m_returnReleaseTimer->stop();
        if (m_returnHeldDue) {
            m_returnHeldDue = false;
            m_returnToggled = true;
            onReturnHeld();
        } else if (!m_returnHoldTimer->isActive() && !m_returnToggled && !m_returnHoldDeferred) {
            m_returnBoxed = false;
            m_returnHoldTimer->start(m_returnTiming.holdMs);
            m_returnHoldClock.start();
        }
    } else {
        PanelControl::keyBeep();
    }
    QWidget::keyPressEvent(event);
}

void Vek3r::keyReleaseEvent(QKeyEvent *event)
{
    QWidget::keyReleaseEvent(event);
    endReturnPress(event);
}

void Vek3r::endReturnPress(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return && !event->isAutoRepeat()
        && (m_returnHoldTimer->isActive() || m_returnHeldDue || m_returnToggled
            || m_returnHoldDeferred))
        m_returnReleaseTimer->start();
}

void Vek3r::onReturnHoldTimeout()
{
    // A timeout that comes late found the GUI thread busy (a remount, a save, a stopped
    // process): the key's release may not have been delivered yet. The window system's events
    // are read in a thread of their own and may reach this one only after the timers that fell
    // due meanwhile. A tap is not taken for a hold: the decision waits one grace for them, on
    // this timer, which a release's grace ending stops.
    if (!m_returnHoldDeferred
        && m_returnHoldClock.elapsed() > m_returnTiming.holdMs + m_returnTiming.releaseGraceMs) {
        m_returnHoldDeferred = true;
        m_returnHoldTimer->start(m_returnTiming.releaseGraceMs);
        return;
    }
    if (m_returnHoldDeferred) {
        m_returnHoldDeferred = false;
        if (m_returnToggled)
            return; // ended meanwhile
    }
    // Held, unless the last release was a real one; the next press or the grace decides.
    if (m_returnReleaseTimer->isActive()) {
        m_returnHeldDue = true;
        return;
    }
    // A modal box that showed under the press answered it; its release may never come here.
    if (m_returnBoxed) {
        onReturnReleased();
        return;
    }
    m_returnToggled = true;
    onReturnHeld();
}

void Vek3r::onReturnReleased()
{
    const bool held = m_returnToggled;
    m_returnHoldTimer->stop();
    m_returnHeldDue = false;
    m_returnToggled = false;
    m_returnHoldDeferred = false;
    m_returnBoxed = false;
    m_returnHoldClock.invalidate();
    Q_EMIT returnKeyEnded(held);
}
