#pragma once
// Request parser of the ROS command protocols: classifies a request frame, collects its
// addresses and values, and builds the reply a chip would give.
#include <cstdint>
#include <vector>

class CProtocolParser {
public:
    // Kind of the last parsed request.
    enum State : uint32_t { Read = 0, Write = 1, Stop = 2, Run = 3, None = 4 };

    CProtocolParser() = default;
    virtual ~CProtocolParser();

    virtual void parseRequest(const uint8_t *frame, uint32_t length) = 0;
    virtual bool buildReply(const std::vector<uint32_t> &values, uint8_t *out,
                            uint32_t *outLength) = 0;

    // The entry at the cursor, advancing it; false at the end of the list.
    bool nextAddress(uint32_t *address);
    bool nextValue(uint32_t *value);

    // Empties both lists, resets both cursors and sets the state to None.
    void reset();

    uint32_t m_state = None;
    std::vector<uint32_t> m_addresses;
    uint32_t m_addressCursor = 0;
    std::vector<uint32_t> m_values;
    uint32_t m_valueCursor = 0;
};
