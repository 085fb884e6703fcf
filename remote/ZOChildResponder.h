#pragma once

#include "remote/ZOScpiMessage.h"
#include "remote/ZOScpiResponder.h"

namespace zo4882 {

// A responder that lives in the thread of the session or service it answers for, as its child.
template <typename Owner> class ZOChildResponder : public ZOScpiResponder
{
public:
    explicit ZOChildResponder(Owner *owner)
        : ZOScpiResponder(owner)
        , m_owner(owner)
    { }

protected:
    Owner *const m_owner; // the parent
};

// A child responder that hands each answer to its parent's Deliver (a member taking
// const SCPIRESP_T &) in the parent's thread.
template <typename Owner, auto Deliver> class ZOForwardingResponder : public ZOChildResponder<Owner>
{
public:
    using ZOChildResponder<Owner>::ZOChildResponder;

protected:
    void OnRespSend(SCPIRESP_T *response) override
    {
        const ScpiResponsePtr owned(response);
        (this->m_owner->*Deliver)(*owned);
    }
};

} // namespace zo4882
