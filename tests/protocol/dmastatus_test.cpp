// The DMA status tree owns its records: clearing or destroying a level deletes everything
// below it through the virtual destructor, and the root survives a clear.
#include <gtest/gtest.h>

#include "protocol/iodmastatus.h"

namespace {

int g_destroyed = 0;

struct CountedData : CIoDMAData {
    CountedData(uint64_t id, int64_t value) : CIoDMAData(id, value) {}
    ~CountedData() override { ++g_destroyed; }
};

CIoIPStatus *channelWith(uint64_t id, int items)
{
    auto *channel = new CIoIPStatus(id);
    for (int i = 0; i < items; ++i)
        channel->m_children[uint64_t(i)] = new CountedData(uint64_t(i), -i);
    return channel;
}

TEST(DmaStatusTree, ClearingALevelDeletesEverythingBelowIt)
{
    g_destroyed = 0;
    CIoDMAStatus root;
    auto *ip = new CIoIPStatus(1);
    ip->m_children[2] = channelWith(2, 3);
    ip->m_children[4] = channelWith(4, 2);
    root.m_ips[1] = ip;
    EXPECT_EQ(
        static_cast<CIoDMAData *>(static_cast<CIoIPStatus *>(ip->m_children[2])->m_children[2])
            ->m_value,
        -2);

    // Through the base pointer, as the tree holds them.
    static_cast<CIoIPStatus *>(ip->m_children[4])->clear();
    EXPECT_EQ(g_destroyed, 2);
    root.clear();
    EXPECT_EQ(g_destroyed, 5);
    EXPECT_TRUE(root.m_ips.empty());

    // The emptied root takes a refill; its destructor releases it.
    {
        CIoDMAStatus other;
        auto *again = new CIoIPStatus(7);
        CIoBasicDMAStatus *base = channelWith(8, 4);
        again->m_children[8] = base;
        other.m_ips[7] = again;
    }
    EXPECT_EQ(g_destroyed, 9);
}

}  // namespace
