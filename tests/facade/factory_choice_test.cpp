/*
 * Checks two lookups against literal expectations: the class name chosen for a protocol id, chip
 * and ROM variant, and the display name of a connect type. The first test passes each row of its
 * table through protocolClassFor and then protocolClassName, while the second calls
 * connectTypeName directly. No facade, port or protocol object is created, so the rows do not
 * depend on each other or on their order.
 */
#include <gtest/gtest.h>

#include <string>

#include "facade/ioinstance.h"

// Every protocol id with the chips and ROM variants that change the class it gets.
TEST(ProtocolClassFor, EveryRowOfTheFactoryTable)
{
    struct Row {
        int32_t id;
        int32_t chip;
        uint32_t romVariant;
        const char *cls;
    };
    // Id 2 shows both selectors at work: on chip 1 the variant moves the result from CRomProtocol
    // to CCoralinRomProtocol, chip 14 gives one class for both variants, and chip 3 stays with
    // CRomProtocol even for variant 1. For ids 25 and 29 an unset chip (-1) gets the same class as
    // chip 46.
    const Row rows[] = {
        {0, 54, 0, "CRosProtocol"},
        {1, 54, 0, "CBootProtocol"},
        {2, 1, 0, "CRomProtocol"},
        {2, 1, 1, "CCoralinRomProtocol"},
        {2, 14, 0, "CRiridaridozuRomProtocol"},
        {2, 14, 1, "CRiridaridozuRomProtocol"},
        {2, 3, 1, "CRomProtocol"},
        {3, 54, 0, ""},
        {4, 54, 0, "CVovBootProtocol"},
        {5, 54, 0, "CVovRomProtocol(romPhyAddr)"},
        {6, 54, 0, ""},
        {7, 54, 0, "CRos2RunProtocol"},
        {8, 54, 0, "CRos2StopRunProtocol"},
        {9, 54, 0, "CRos4Stop2RunProtocol"},
        {10, 54, 0, "CVovRomProtocol"},
        {11, 54, 0, "CVovRomProtocol"},
        {12, 54, 0, "CVovRomProtocol"},
        {13, 54, 0, "CVovBootKvrProtocol"},
        {14, 54, 0, "CRosCmdV2Protocol"},
        {15, 54, 0, "CHIFProtocol"},
        {16, 54, 0, "CVovRomProtocol(romPhyAddr)"},
        {17, 54, 0, ""},
        {18, 54, 0, ""},
        {19, 54, 0, ""},
        {20, 54, 0, ""},
        {21, 54, 0, "CVovBootFalcorProtocol"},
        {22, 54, 0, "CVovRomProtocol"},
        {23, 54, 0, "CConsoleProtocol"},
        {24, 54, 0, "CStandbyProtocol"},
        {25, 52, 0, "CU2RJ7c2Protocol"},
        {25, 50, 0, "CU2RQnv7pProtocol"},
        {25, 47, 0, "CU2RQnv7pProtocol"},
        {25, 46, 0, "CU2RProtocol"},
        {25, 30, 0, "CU2RFalcor2Protocol"},
        {25, 10, 0, "CU2RProtocol"},
        {25, -1, 0, "CU2RProtocol"},
        {26, 54, 0, ""},
        {27, 54, 0, ""},
        {28, 54, 0, ""},
        {29, 46, 0, "CStandbyU2RProtocol"},
        {29, -1, 0, "CStandbyU2RProtocol"},
        {29, 47, 0, "CStandbyU2RQnv7pProtocol"},
        {30, 54, 0, "CRosBridgeProtocol"},
        {31, 54, 0, "CStandbyU2RBridgeProtocol"},
        {32, 10, 0, "CU2RQnv7pProtocol"},
        {33, 54, 0, "CStandbyU2RBridgeProtocol"},
        {34, 54, 0, ""},
        {35, 54, 0, ""},
        {36, 54, 0, "CRosKVQ5116Protocol"},
        {37, 54, 0, ""},
        {38, 54, 0, ""},
        {-1, 54, 0, ""},
    };
    for (const Row &r : rows) {
        // The conversion to std::string makes this a comparison of text; two plain char pointers
        // would be compared by address.
        EXPECT_EQ(std::string(protocolClassName(protocolClassFor(r.id, r.chip, r.romVariant))),
                  r.cls)
            << "id " << r.id << " chip " << r.chip << " variant " << r.romVariant;
    }
}

TEST(EnumerationNames, ConnectTypeNames)
{
    EXPECT_STREQ(connectTypeName(0), "Serial");
    EXPECT_STREQ(connectTypeName(6), "USB(UVC_EX)");
    EXPECT_STREQ(connectTypeName(12), "USB(KVX_VCOM)");
    // 12 is the highest value with a name here and 13 the first one past it. The next check would
    // be index -1 if the argument were taken as signed.
    EXPECT_STREQ(connectTypeName(13), "Unknown");
    EXPECT_STREQ(connectTypeName(0xFFFFFFFFu), "Unknown");
}
