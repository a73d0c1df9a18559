/*
 * Answers control queries from memory through a static handler installed for an object's lifetime.
 * The handler records the call, then applies the injected error, then looks up the selector's
 * length, and only after that touches stored values. A failed query is therefore still counted but
 * changes no value.
 */
#include "sim/sim_uvc_query.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvx::sim {

namespace {
SimUvcQuery *g_active = nullptr;
}

SimUvcQuery::SimUvcQuery()
{
    g_active = this;
    m_previous = platform::setUvcQueryFunction(&SimUvcQuery::handle);
}

SimUvcQuery::~SimUvcQuery()
{
    platform::setUvcQueryFunction(m_previous);
    g_active = nullptr;
}

int SimUvcQuery::count(uint8_t query, uint8_t selector) const
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call &c) {
        return c.query == query && c.selector == selector;
    }));
}

int SimUvcQuery::handle(platform::UvcControlQuery &q)
{
    // The handler is static and is passed no object, so it finds the live one through g_active.
    SimUvcQuery *self = g_active;
    if (!self)
        return ENODEV;
    Call call{q.unit, q.selector, q.query, std::string(), q.size};
    if (q.query == platform::UvcSetCur)
        call.bytes.assign(reinterpret_cast<const char *>(q.data), q.size);
    self->calls.push_back(call);
    // With a nonzero failWith, an empty failQueries list makes every query kind fail.
    if (self->failWith != 0
        && (self->failQueries.empty()
            || std::find(self->failQueries.begin(), self->failQueries.end(), q.query)
                   != self->failQueries.end()))
        return self->failWith;
    auto len = self->lengths.find(q.selector);
    if (len == self->lengths.end())
        return EINVAL;
    switch (q.query) {
    case platform::UvcGetLen:
        if (q.size != 2)
            return EINVAL;
        // Low byte first: a length of 0x0180 is reported as 80 01.
        q.data[0] = static_cast<uint8_t>(len->second & 0xFF);
        q.data[1] = static_cast<uint8_t>(len->second >> 8);
        return 0;
    case platform::UvcSetCur:
    case platform::UvcGetCur: {
        // uvcvideo takes only the control's exact length.
        if (q.size != len->second)
            return EINVAL;
        // A selector not set before gets an empty entry here, so its GET_CUR reads as all zeros.
        std::string &value = self->values[q.selector];
        if (q.query == platform::UvcSetCur) {
            value = call.bytes;
        } else {
            std::memset(q.data, 0, q.size);
            std::memcpy(q.data, value.data(), std::min<size_t>(value.size(), q.size));
        }
        return 0;
    }
    default:
        return EINVAL;
    }
}

}  // namespace kvx::sim
