#pragma once

#include "gui/toolkit/FuncButton.h"

#include <QApplication>
#include <QList>
#include <QTest>

#include <algorithm>

// Helpers for the tests of soft-key pages.
namespace softkeytest {

// Shows a page as the active window at the column's size, so that its panel keys work.
inline void show(QWidget *page)
{
    page->resize(62, 215);
    page->show();
    QApplication::setActiveWindow(page);
}

// The keys of a laid-out page from top (F1) to bottom, blank ones included.
inline QList<FuncButton *> column(QWidget *page)
{
    QList<FuncButton *> keys = page->findChildren<FuncButton *>();
    std::sort(keys.begin(), keys.end(), [page](FuncButton *a, FuncButton *b) {
        return a->mapTo(page, QPoint()).y() < b->mapTo(page, QPoint()).y();
    });
    return keys;
}

// Presses a panel key in the window of target and waits (bounded) until the soft key it reached
// is released again: a key's shortcut clicks it by a timer, as a pressed key shows. False when a
// key stayed down.
inline bool pressPanelKey(QWidget *target, int key)
{
    QTest::keyClick(target, Qt::Key(key));
    const QList<QAbstractButton *> keys = target->window()->findChildren<QAbstractButton *>();
    return QTest::qWaitFor(
        [&keys] {
            return std::none_of(keys.begin(), keys.end(), [](QAbstractButton *b) {
                return b->isDown();
            });
        },
        10000);
}

// The enabled states of keys as a string, one '1' or '0' a key ("10110").
inline QString enabledKeys(const QList<const FuncButton *> &keys)
{
    QString state;
    for (const FuncButton *key : keys)
        state += key->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return state;
}

} // namespace softkeytest
