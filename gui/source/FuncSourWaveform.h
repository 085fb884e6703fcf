#pragma once

#include "gui/toolkit/FuncWidget.h"

class FuncButton;
class GroupFunc;

// The soft-key pages of the pulse and sine settings views, keys F1 (top) to F5. Each key is a
// public member the views connect to, check and relabel. GUI thread only.

// Pulse settings: "Pulse Off" on F1, then eight half-height keys in four pairs that check as one
// radio set; each of F2 to F5 cycles through its own pair.
class FuncSourPulse : public FuncWidget
{
    Q_OBJECT

public:
    explicit FuncSourPulse(QWidget *parent = nullptr);

    FuncButton *m_pulseOffButton;
    FuncButton *m_currentButton;
    FuncButton *m_slewRateButton;
    FuncButton *m_depthAmpereButton;
    FuncButton *m_depthPercentButton;
    FuncButton *m_frequencyButton;
    FuncButton *m_periodButton;
    FuncButton *m_dutyButton;
    FuncButton *m_timeHighButton;
    GroupFunc *m_keyGroup;
    GroupFunc *m_currentGroup; // F2
    GroupFunc *m_depthGroup; // F3
    GroupFunc *m_dutyGroup; // F5
    GroupFunc *m_frequencyGroup; // F4
};

// Sine settings: "Sine Off" on F1 and three radio keys on F2 to F4.
class FuncSourSine : public FuncWidget
{
    Q_OBJECT

public:
    explicit FuncSourSine(QWidget *parent = nullptr);

    FuncButton *m_sineOffButton;
    FuncButton *m_currentButton;
    FuncButton *m_amplitudeButton;
    FuncButton *m_frequencyButton;
    GroupFunc *m_keyGroup;
};
