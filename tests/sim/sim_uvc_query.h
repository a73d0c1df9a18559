#pragma once
// Stand-in for uvcvideo's UVCIOC_CTRL_QUERY behind the Linux capture-device backend: fixed
// control lengths per selector, stored control values, recorded queries and injected errors.
#include "platform/uvc.h"

#include <map>
#include <string>
#include <vector>

namespace kvx::sim {

class SimUvcQuery {
public:
    struct Call {
        uint8_t unit;
        uint8_t selector;
        uint8_t query;
        std::string bytes;  // SET_CUR: the bytes sent
        uint16_t size;
    };

    // Installs itself as the backend's query function for its lifetime (one at a time).
    SimUvcQuery();
    ~SimUvcQuery();
    SimUvcQuery(const SimUvcQuery &) = delete;
    SimUvcQuery &operator=(const SimUvcQuery &) = delete;

    // Length GET_LEN reports for a selector (selectors without one fail with EINVAL).
    std::map<uint8_t, uint16_t> lengths;
    // What GET_CUR returns per selector (cut or zero-padded to the request size).
    std::map<uint8_t, std::string> values;
    // errno to fail the next queries with (0: none); applies to every query kind listed.
    int failWith = 0;
    std::vector<uint8_t> failQueries;
    std::vector<Call> calls;

    int count(uint8_t query, uint8_t selector) const;

private:
    static int handle(platform::UvcControlQuery &q);
    platform::UvcQueryFunction m_previous;
};

}  // namespace kvx::sim
