/*
 * Relays error-queue events to three optional callbacks, each skipped while empty: a queued error
 * fires the beep, then the queued notice. Message texts come from ScpiError::instrumentText.
 */
#include "commands/SystErrCustom.h"

#include "platform/ScpiError.h"

SystErrCustom::SystErrCustom(Notify beep, Notify queued, Notify dequeued)
    : m_beep(std::move(beep))
    , m_queued(std::move(queued))
    , m_dequeued(std::move(dequeued))
{ }

void SystErrCustom::OnQueue(const zo4882::SYST_ERR_INFO &)
{
    if (m_beep)
        m_beep();
    if (m_queued)
        m_queued();
}

void SystErrCustom::OnDequeue(const zo4882::SYST_ERR_INFO &)
{
    if (m_dequeued)
        m_dequeued();
}

// An emptied queue fires the dequeued notice too.
void SystErrCustom::OnEmpty()
{
    if (m_dequeued)
        m_dequeued();
}

QString SystErrCustom::getMessage(short code) const
{
    return QString::fromLatin1(ScpiError::instrumentText(code));
}
