#include "protocol/protocolparser.h"

CProtocolParser::~CProtocolParser() = default;

bool CProtocolParser::nextAddress(uint32_t *address)
{
    if (m_addressCursor >= m_addresses.size())
        return false;
    if (address)
        *address = m_addresses[m_addressCursor];
    ++m_addressCursor;
    return true;
}

bool CProtocolParser::nextValue(uint32_t *value)
{
    if (m_valueCursor >= m_values.size())
        return false;
    if (value)
        *value = m_values[m_valueCursor];
    ++m_valueCursor;
    return true;
}

void CProtocolParser::reset()
{
    m_addresses.clear();
    m_values.clear();
    m_addressCursor = 0;
    m_valueCursor = 0;
    m_state = None;
}
