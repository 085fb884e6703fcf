#pragma once

#include "engine/EngineTypes.h"

#include <QFont>
#include <Qt>

class QGridLayout;
class QObject;
class QLabel;
class QString;
class QWidget;
class QDoubleSpinBox;
class zoDoubleSpinBox;
namespace vek {
class Basic;
}

// Building blocks of the source views' forms (level view, pulse view, sine view): DejaVu Sans
// labels, entries with a coloured left border and the grids of label, entry and unit.
namespace viewform {

QFont dejaVu(int points);
QLabel *label(QWidget *parent, const char *name, int points, Qt::Alignment align);
// The left border carries the colour of the soft key that selects the entry.
QString entryStyle(const char *leftBorder, bool framed);
// Right-aligned, no arrow buttons, at most 18 pixels high.
zoDoubleSpinBox *entry(
    QWidget *parent, const char *name, int minWidth, const char *leftBorder, bool framed = false);
// The same look on an entry made by the caller (a plain read-out or a subclass of zoDoubleSpinBox).
void dressEntry(QDoubleSpinBox *box,
    const char *name,
    int minWidth,
    const char *leftBorder,
    bool framed = false);
// No spacing, no margins, column 1 stretching.
QGridLayout *grid(const char *name);

// A setter of vek::Basic that takes a value in base units.
using Setter = vek::SCPIERR_T (vek::Basic::*)(double, vek::updateTiming);
// Each commit or step of the entry calls the setter with timing 0 and ignores the result; the
// connection goes with context.
void sendTo(QObject *context, zoDoubleSpinBox *entry, vek::Basic *basic, Setter set);
// The same for a setter of vek::Basic's mode tables (the main or pulse level of mode).
using ModeSetter = vek::SCPIERR_T (vek::Basic::*)(vek::SourceMode, double, vek::updateTiming);
void sendTo(QObject *context,
    zoDoubleSpinBox *entry,
    vek::Basic *basic,
    ModeSetter set,
    vek::SourceMode mode);
// For a view's destructor: its entries' value signals reach the engine's setters, and an entry
// emitting while the base class deletes it must find nothing connected.
void cutOffEntries(QWidget *view);

} // namespace viewform
