/*
 * Builds the two waveform soft-key pages from the softkeys helpers, each with a full-height off
 * key on F1 above a key group. The pulse page nests four two-key groups in that group, one per
 * panel key F2 to F5. Each nested group is filled from a table of texts and colours and gets its
 * panel key as a group shortcut. The sine page puts three full keys straight into the group, each
 * with its own shortcut, with a blank widget below. All keys share the 7-point key font, and the
 * views connect to the public members afterwards.
 */
#include "gui/source/FuncSourWaveform.h"

#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/GroupFunc.h"
#include "gui/toolkit/SoftKeyParts.h"

#include <QVBoxLayout>

using namespace softkeys;

FuncSourPulse::FuncSourPulse(QWidget *parent)
    : FuncWidget(parent)
{
    m_pulseOffButton = styled(key(this, tr("Pulse\nOff"), Qt::Key_F1), Blue, Blue);
    m_keyGroup = group(this, 5);
    m_currentGroup = group(m_keyGroup, 0);
    m_depthGroup = group(m_keyGroup, 0);
    m_frequencyGroup = group(m_keyGroup, 0);
    m_dutyGroup = group(m_keyGroup, 0);

    // The pairs, F2 to F5; the text's leading dot is U+00B7.
    const struct
    {
        GroupFunc *keys;
        int panelKey;
        // first and second point at the member slots, so the loop below stores each new key in its
        // named member.
        FuncButton **first;
        QString firstText;
        FuncButton::Color firstColour;
        FuncButton **second;
        QString secondText;
        FuncButton::Color secondColour;
    } pairs[] = {
        { m_currentGroup,
            Qt::Key_F2,
            &m_currentButton,
            tr("Current"),
            FuncButton::Pink,
            &m_slewRateButton,
            tr("Slew Rate"),
            FuncButton::Blue },
        { m_depthGroup,
            Qt::Key_F3,
            &m_depthAmpereButton,
            tr("\u00b7Depth[A]"),
            FuncButton::Green,
            &m_depthPercentButton,
            tr("\u00b7Depth[%]"),
            FuncButton::Orange },
        { m_frequencyGroup,
            Qt::Key_F4,
            &m_frequencyButton,
            tr("\u00b7Freq[Hz]"),
            FuncButton::Yellow,
            &m_periodButton,
            tr("\u00b7Period[s]"),
            FuncButton::Yellow },
        { m_dutyGroup,
            Qt::Key_F5,
            &m_dutyButton,
            tr("\u00b7Duty[%]"),
            FuncButton::Purple,
            &m_timeHighButton,
            tr("\u00b7Th[s]"),
            FuncButton::Purple },
    };
    // Each pair gets two keys in the pair's colours, each capped at 19 pixels high and KeyWidth
    // wide so that both share one key's place; the pair then joins the outer group in panel-key
    // order, F2 to F5.
    for (const auto &pair : pairs) {
        *pair.first = styled(key(pair.keys, pair.firstText), Blue, pair.firstColour);
        *pair.second = styled(key(pair.keys, pair.secondText), Blue, pair.secondColour);
        for (FuncButton *half : { *pair.first, *pair.second }) {
            half->setMinimumHeight(19);
            half->setMaximumSize(KeyWidth, 19);
            addTo(pair.keys, half);
        }
        // The shortcut sits on the pair's group, not on either key.
        pair.keys->setShortcut(QKeySequence(pair.panelKey));
        addTo(m_keyGroup, pair.keys);
    }
    // Raised to 60 after the loop so the current key can take the whole place when the pulse view
    // hides the slew-rate key outside CC and relabels it on two lines.
    m_currentButton->setMaximumSize(KeyWidth, 60);

    for (FuncButton *button : { m_pulseOffButton,
             m_currentButton,
             m_slewRateButton,
             m_depthAmpereButton,
             m_depthPercentButton,
             m_frequencyButton,
             m_periodButton,
             m_dutyButton,
             m_timeHighButton })
        button->setFont(keyFont(7));
    m_layout->addWidget(m_pulseOffButton);
    m_layout->addWidget(m_keyGroup);
    limitHeight(this);
}

FuncSourSine::FuncSourSine(QWidget *parent)
    : FuncWidget(parent)
{
    m_sineOffButton = styled(key(this, tr("Sine\nOff"), Qt::Key_F1), Blue, Blue);
    m_keyGroup = group(this, 5);
    m_currentButton = styled(key(m_keyGroup, tr("Current"), Qt::Key_F2), Blue, Pink);
    m_amplitudeButton = styled(key(m_keyGroup, tr("Amplitude"), Qt::Key_F3), Blue, Green);
    m_frequencyButton = styled(key(m_keyGroup, tr("Frequency"), Qt::Key_F4), Blue, Yellow);
    for (FuncButton *button : { m_currentButton, m_amplitudeButton, m_frequencyButton })
        addTo(m_keyGroup, button);
    for (FuncButton *button :
        { m_sineOffButton, m_currentButton, m_amplitudeButton, m_frequencyButton })
        button->setFont(keyFont(7));
    m_layout->addWidget(m_sineOffButton);
    m_layout->addWidget(m_keyGroup);
    // A blank widget follows the group in the layout, below the F4 key.
    m_layout->addWidget(blank(this));
    limitHeight(this);
}
