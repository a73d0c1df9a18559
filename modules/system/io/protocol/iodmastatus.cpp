#include "protocol/iodmastatus.h"

CIoBasicDMAStatus::~CIoBasicDMAStatus() = default;

CIoDMAData::~CIoDMAData() = default;

CIoIPStatus::~CIoIPStatus() { clear(); }

void CIoIPStatus::clear()
{
    for (auto &entry : m_children)
        delete entry.second;
    m_children.clear();
}

CIoDMAStatus::~CIoDMAStatus() { clear(); }

void CIoDMAStatus::clear()
{
    for (auto &entry : m_ips)
        delete entry.second;
    m_ips.clear();
}
