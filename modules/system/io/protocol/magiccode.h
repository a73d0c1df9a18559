#pragma once
// The magic-code connect of the boot and ROM consoles: restart the chip with one register write,
// send the control byte over and over while it starts, then listen for the console's prompt.
#include <cstdint>

class CProtocol;

// What the two consoles differ in.
struct MagicCodeTwin {
    // Packed connect word: window in bits 0-15, class of the present state in bits 28-29,
    // restart value 0x800000A5 (bit 31 set) or 0x000000FF.
    uint32_t word = 0;
    uint8_t controlCode = 0;
    // Class 0 (ROM code): the restart text names the register as 0x18062204 ("s18062204"),
    // else in the 0xB8 segment ("sb8062204").
    bool physicalRomText = true;
    const char *prompt = "";
    bool caselessPrompt = false;
    // The failure message with %1 the delay and %2 the largest interval (ms).
    const char *failure = "";
};

// Caught and answering: true, with the stopped flag set by the protocol's isConnect. Purge
// failures keep their codes; class 3 without its connect info fails with nothing recorded; any
// other failure is code 17 with the message and the gathered text as the IC response.
bool connectByMagicCode(CProtocol &protocol, const MagicCodeTwin &twin);
