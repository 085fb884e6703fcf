#pragma once

#include <QByteArray>
#include <QMultiMap>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>

class FuncSystemAdmin;
class Ui_PictDateTime;

// The date and time page of the administration screen: the board's time zone from a region and
// a city list (zones whose file the board's zone database holds) and its clock. The field
// follows the clock of the chosen zone every 100 ms until a key other than Tab is pressed in it;
// "Apply" then sets the clock to the field read in the chosen zone, and copies it to the
// hardware clock. A zone that cannot be read is shown and read as UTC, and the field's caption
// says so. A changed zone goes to the board's zone files and TZ first. GUI thread only.
class PictDateTime : public QWidget
{
    Q_OBJECT

public:
    PictDateTime(FuncSystemAdmin *admin, QWidget *parent = nullptr);
    ~PictDateTime() override;

    // The zone the lists show ("Region/City", the city's full identifier), empty when none
    // (the system's zone is missing from the lists and the operator has chosen none).
    QByteArray chosenZone() const;
    // Whether the field follows the clock (nothing edited).
    bool isFollowingClock() const { return m_timer.isActive(); }

public Q_SLOTS:
    void onCurrentTextChange(const QString &region);
    void onTimeout();
    void onApplyClick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createLayout();
    void createConnections();
    void selectSystemZone();
    // readable (may be null): whether the zone could be read; UTC stands for one that cannot.
    QTimeZone shownZone(bool *readable = nullptr) const;
    void postTab();

    Ui_PictDateTime *ui;
    FuncSystemAdmin *m_funcSystemAdmin;
    // Region to full zone identifier; a region's identifiers come out newest first, which is
    // the reverse of the database's ascending order.
    QMultiMap<QString, QByteArray> m_zoneMap;
    QTimer m_timer; // the field's display, 100 ms while nothing is edited
};
