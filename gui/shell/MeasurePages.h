#pragma once

#include "engine/LoadState.h"
#include "gui/shell/PanelEngine.h"

#include <QObject>

class FuncAcquire;
class FuncData;
class FuncDisplay;
class FuncProgExecute;
class FuncProgTrigger;
class FuncSourLevel;
class FuncSourMemory;
class FuncSourMode;
class FuncSourMore;
class FuncSourPulse;
class FuncSourRange;
class FuncSourSine;
class QStackedWidget;
class QWidget;
class ViewAcquire;
class ViewArbitrary;
class ViewData;
class ViewMore;
class ViewProgram;
class ViewPulseWaveform;
class ViewSet;
class ViewSineWaveform;
class ViewSourceMore;
class ViewTrigger;

// The measurement screen's soft-key pages and settings views, each kind on a stack of its own,
// and which page and view are shown: the bar keys' navigation, the source view remembered across
// pages and modes, the level page's keys, the preset page's key-lock form, and the keys that
// follow the acquisition and the m-sync link. GUI thread only; the engine's signals arrive
// queued.
class MeasurePages : public QObject
{
    Q_OBJECT

public:
    // The bar keys that show one of the soft-key pages with its settings view.
    enum class BarKey {
        SourceMode,
        SourceRange,
        SourceMore,
        SourcePulse,
        SourceSine,
        SourceLevel,
        SourceMemory,
        Acquire,
        Data,
        Display,
        ProgExecute,
        ProgTrigger
    };

    // The pages and views are the screen's children, on the level page and the basic settings.
    MeasurePages(QWidget *screen, const PanelEngine &engine);

    QStackedWidget *keyStack() const { return m_keyStack; }
    QStackedWidget *viewStack() const { return m_viewStack; }
    FuncSourMode *modePage() const { return m_funcSourMode; }
    FuncSourLevel *levelPage() const { return m_funcSourLevel; }
    FuncSourRange *rangePage() const { return m_funcSourRange; }
    FuncSourMemory *memoryPage() const { return m_funcSourMemory; }
    FuncDisplay *displayPage() const { return m_funcDisplay; }
    ViewSet *viewSet() const { return m_viewSet; }
    ViewPulseWaveform *pulseView() const { return m_viewPulse; }
    ViewSineWaveform *sineView() const { return m_viewSine; }
    ViewProgram *programView() const { return m_viewProgram; }

    void showBarKeyPage(BarKey key);
    // The key column open (64 pixels) or closed to nothing, and the views' room beside it.
    void showKeyColumn(bool open);
    // During an alarm the key column goes and the views give the message box room.
    void hideKeyColumn();
    // The pages a closing bar returns to: the remembered source page and view, or the run
    // panel.
    void showRememberedSource();
    void showProgramRun();
    // The source view of a function mode: CR has no sine, whose place the pulse view takes;
    // CV, CP and ARB have only the basic settings. The view becomes the remembered one.
    void showSourceView(vek::SourceMode mode);
    // Whether the range page offers any range in the present mode.
    bool rangeKeysAvailable() const;
    // The range in use on the views, the one chosen on the panel on the range page.
    void showCurrentRange(vek::SourceCurrentRange range, vek::SourceCurrentRange panelRange);
    void showVoltageRange(vek::SourceVoltageRange range);
    // The preset page in and out of its key-lock form (panel locked at level 1).
    void setKeyLockMode();
    void clearKeyLockMode();

    // The m-sync link went up or down (the status object's report or a direct call).
    void onLinkChange(bool on);
    void onMSyncStateChange(bool on);

Q_SIGNALS:
    // An acquisition measures (true) or has stopped.
    void measuringChanged(bool on);

private:
    void createWidgets(QWidget *screen);
    void createLayout(QWidget *screen);
    void createConnections();

    void showPageAndView(QWidget *page, QWidget *view);
    // The view of the level keys: the basic settings, or the arbitrary table.
    QWidget *levelView() const;
    // The soft-key page that belongs to the remembered source view.
    QWidget *rememberedSourcePage() const;
    void onTableClicked(bool checked);
    void onLevelKeyClicked(const char *basicKey);
    // One of the m-sync conditions changed: the m-sync keys follow all of them.
    void onSyncChange(bool *condition, bool on);
    void setAcquireKeys(bool edit, bool initiate, bool abort, bool msync, bool trigger);
    void onMeasInitiate();
    void onMeasTrigger();
    void onMeasAbort();

    const PanelEngine m_engine;
    // Built with the pages, never null.
    QStackedWidget *m_keyStack;
    QStackedWidget *m_viewStack;
    FuncSourMode *m_funcSourMode;
    FuncSourRange *m_funcSourRange;
    FuncSourPulse *m_funcSourPulse;
    FuncSourSine *m_funcSourSine;
    FuncSourMore *m_funcSourMore;
    FuncSourLevel *m_funcSourLevel;
    FuncAcquire *m_funcAcquire;
    FuncData *m_funcData;
    FuncDisplay *m_funcDisplay;
    FuncSourMemory *m_funcSourMemory;
    FuncProgExecute *m_funcProgExecute;
    FuncProgTrigger *m_funcProgTrigger;
    ViewSet *m_viewSet;
    ViewArbitrary *m_viewArbitrary;
    ViewPulseWaveform *m_viewPulse;
    ViewSineWaveform *m_viewSine;
    ViewSourceMore *m_viewSourceMore;
    ViewProgram *m_viewProgram;
    ViewMore *m_viewMore;
    ViewAcquire *m_viewAcquire;
    ViewData *m_viewData;
    ViewTrigger *m_viewTrigger;
    QWidget *m_sourceView = nullptr; // remembered source view
};
