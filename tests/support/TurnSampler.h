#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

// Looks at a count of work done at every turn of the event loop of the thread that makes it, as
// long as it lives: whether that work ran in turns, the thread's other work (the sampler's
// timer) running between them, or all in one turn.
class TurnSampler
{
public:
    explicit TurnSampler(std::function<int()> count)
    {
        m_look.setInterval(0);
        QObject::connect(&m_look, &QTimer::timeout, [this, count = std::move(count)] {
            m_seen << count();
        });
        m_look.start();
    }

    // Whether a turn saw some of total done, and not all.
    bool sawPartway(int total) const
    {
        return std::any_of(m_seen.cbegin(), m_seen.cend(), [total](int done) {
            return done > 0 && done < total;
        });
    }

private:
    QTimer m_look;
    QList<int> m_seen;
};
