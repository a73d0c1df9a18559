// kvxio demo host: initialise the library, pick a capture device, open it, read and write a few
// registers, send a few device commands, burn a few small files (simulated bridge only), close,
// uninitialise, printing every step and its status in plain words.
//
//   kvxio_demo          works on one simulated capture bridge that the demo attaches
//   kvxio_demo --real   works on the capture devices of this machine (reads only)
#include "kvxio.h"

#include "platform/sim/simuvc.h"
#include "sim/sim_bridge_uvc.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

const char *inWords(int32_t status)
{
    switch (status) {
    case KVXIO_OK:
        return "success";
    case KVXIO_INIT_FAILED:
        return "initialisation failed";
    case KVXIO_NOT_INITIALIZED:
        return "the library is not initialised";
    case KVXIO_PORT_NOT_OPEN:
        return "the port is not open";
    case KVXIO_NO_MATCH:
        return "no device matched the selection";
    case KVXIO_OPEN_FAILED:
        return "opening the port failed";
    case KVXIO_CONNECT_FAILED:
        return "connecting to the chip failed";
    case KVXIO_READ_FAILED:
        return "register read failed";
    case KVXIO_WRITE_FAILED:
        return "register write failed";
    case KVXIO_COMMAND_FAILED:
        return "the device command failed";
    case KVXIO_BURN_FAILED:
        return "the burn failed";
    case KVXIO_FILE_ERROR:
        return "file problem";
    case KVXIO_MCU_FAILED:
        return "the external MCU reported failure";
    case KVXIO_NO_BURN_METHOD:
        return "no burn method is available";
    case KVXIO_EDID_SIZE:
        return "EDID table size not a multiple of 32";
    case KVXIO_GPIO_FAILED:
        return "the GPIO command reported failure";
    case KVXIO_LSADC_FAILED:
        return "the LSADC command reported failure";
    case KVXIO_PWM_FAILED:
        return "the PWM command reported failure";
    case KVXIO_RESTORE_FAILED:
        return "restore-to-default reported failure";
    default:
        return "unknown status";
    }
}

int g_failures = 0;

// Prints one step; a status other than the expected one counts as a failure of the demo.
int32_t step(const char *what, int32_t status, int32_t expected = KVXIO_OK)
{
    std::printf("%-44s -> %d (%s)\n", what, static_cast<int>(status), inWords(status));
    std::fflush(stdout);
    if (status != expected)
        ++g_failures;
    return status;
}

// A device text of a bounded-text command, printed when the command succeeds.
void showText(const char *what, int32_t (*get)(char *, uint32_t, uint32_t *))
{
    char text[256];
    uint32_t length = 0;
    if (step(what, get(text, sizeof text, &length)) == KVXIO_OK)
        std::printf("    '%.*s'\n", static_cast<int>(length), text);
}

// A few device commands: the device's names and serial number, its input source, and (on the
// simulated bridge only, as it changes the device) a gain set and read back.
void deviceCommands(bool real)
{
    showText("AT_Get_UVC_Name", AT_Get_UVC_Name);
    showText("AT_Get_UAC_Name", AT_Get_UAC_Name);
    showText("AT_USB_Get_SerialNum", AT_USB_Get_SerialNum);
    uint8_t source = 0;
    if (step("AT_Get_Current_Input_Source", AT_Get_Current_Input_Source(&source)) == KVXIO_OK)
        std::printf("    input source %u\n", static_cast<unsigned>(source));
    if (real)
        return;
    step("AT_Audio_Set_ADC_VolumeGain 42", AT_Audio_Set_ADC_VolumeGain(42));
    uint16_t gain = 0;
    if (step("AT_Audio_Get_ADC_VolumeGain", AT_Audio_Get_ADC_VolumeGain(&gain)) == KVXIO_OK)
        std::printf("    gain %u%s\n", static_cast<unsigned>(gain),
                    gain == 42 ? " (as set)" : " (NOT as set)");
    if (gain != 42)
        ++g_failures;
}

// A text reply as the bridge holds it: u32 length, then the text.
kvx::sim::Bytes deviceText(const char *text)
{
    const size_t n = std::strlen(text);
    kvx::sim::Bytes bytes(4 + n);
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = uint8_t(n >> (8 * i));
    std::memcpy(bytes.data() + 4, text, n);
    return bytes;
}

// A text progress bar drawn from the burn's progress callback (percent, 0 to 100).
void drawProgress(float percent)
{
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(percent / 100.0f * kWidth + 0.5f);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::printf("\r    [%s] %5.1f%%", bar, static_cast<double>(percent));
    if (percent >= 100.0f)
        std::printf("\n");
    std::fflush(stdout);
}

bool writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Burns three small files the demo writes (configuration, user defaults, customer version) as
// one built image, then reads the customer version back out of a copy of that image's source.
void burnDemo()
{
    namespace fs = std::filesystem;
    std::error_code error;
    // A folder of its own: a fresh name, created here, never one that was there before.
    fs::path dir;
    std::random_device random;
    for (int i = 0; i < 16 && dir.empty(); ++i) {
        const fs::path candidate =
            fs::temp_directory_path(error) / ("kvxio-demo-" + std::to_string(random()));
        if (fs::create_directory(candidate, error))
            dir = candidate;
    }
    if (dir.empty()) {
        std::printf("burn: cannot make a folder for the demo files\n");
        ++g_failures;
        return;
    }
    const fs::path cfg = dir / "sw_cfg.bin", user = dir / "user_default.bin",
                   version = dir / "customer_ver.txt";
    std::string config(3000, '\0');
    for (size_t i = 0; i < config.size(); ++i)
        config[i] = static_cast<char>(i * 31 + 7);
    if (!writeFile(cfg, config) || !writeFile(user, std::string(1200, 'u'))
        || !writeFile(version, "KVX demo 1.0")) {
        std::printf("burn: cannot write the demo files in %s\n", dir.string().c_str());
        ++g_failures;
        return;
    }
    // Built images end with the key block the device checks; the simulated bridge takes any key,
    // so the demo brings its own unless one is configured.
    if (!std::getenv("KVXIO_IMAGE_KEY")) {
        std::string key;
        for (int i = 0; i < 256; ++i)
            key += static_cast<char>(i);
        const fs::path keyFile = dir / "demo-key.bin";
        writeFile(keyFile, key);
        setenv("KVXIO_IMAGE_KEY", keyFile.string().c_str(), 1);
    }
    std::printf("burnMultiFiles: SW_CFG (3000 bytes), USER_DEFAULT (1200 bytes), CUSTOMER_VER\n");
    step("burnMultiFiles",
         burnMultiFiles(3, drawProgress, KVXIO_PACKAGE_SW_CFG, cfg.string().c_str(),
                        KVXIO_PACKAGE_USER_DEFAULT, user.string().c_str(),
                        KVXIO_PACKAGE_CUSTOMER_VER, version.string().c_str()));
    step("isOpen after the burn", isOpen());
    fs::remove_all(dir, error);
}

constexpr uint32_t kIdRegister = 0x20000000;
constexpr uint32_t kScratchRegister = 0x20000010;

}  // namespace

int main(int argc, char **argv)
{
    bool real = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--real") == 0) {
            real = true;
        } else {
            std::printf("usage: %s [--real]\n"
                        "  without options: works on one simulated capture bridge\n"
                        "  --real: works on the capture devices of this machine (reads only)\n",
                        argv[0]);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }

    kvx::sim::SimBridgeUvcPeer::Pair sim;
    const char *serial = "";
    if (!real) {
        kvx::platform::SimUvcRegistry &registry = kvx::platform::simUvcRegistry();
        registry.setSystemDevices(false);
        registry.useVirtualClock();
        kvx::platform::SimUvcIdentity identity;
        identity.serial = "KVX-DEMO-0001";
        identity.name = "Simulated Capture Bridge";
        sim = kvx::sim::SimBridgeUvcPeer::make(identity);
        sim.bridge->setWord(kIdRegister, 0x4B565135);
        sim.bridge->setWord(kScratchRegister, 0);
        sim.bridge->state(1, 19) = deviceText("KVX Demo Video");
        sim.bridge->state(1, 21) = deviceText("KVX Demo Audio");
        sim.bridge->state(1, 80) = deviceText("KVX-DEMO-0001");
        sim.bridge->state(1, 53) = {1};
        registry.attach(sim.device);
        serial = "KVX-DEMO-0001";
        std::printf(
            "Attached a simulated capture bridge: '%s', serial %s, vid 0x%04X, pid 0x%04X\n",
            identity.name.c_str(), identity.serial.c_str(), identity.vid, identity.pid);
    } else {
        std::printf("Working on the capture devices of this machine\n");
    }

    if (step("initialize", initialize()) != KVXIO_OK)
        return 1;
    // With the simulated bridge the demo asks for its serial number; on a real machine it takes
    // the first capture device listed.
    const int32_t selected =
        real ? step("setPort(2, \"\"): the first capture device", setPort(2, ""))
             : step("setDevice by serial number", setDevice(serial, "", -1, -1));
    if (selected == KVXIO_OK) {
        step("isOpen before openPort", isOpen(), KVXIO_PORT_NOT_OPEN);
        if (step("openPort", openPort()) == KVXIO_OK) {
            step("isOpen", isOpen());
            uint32_t value = 0;
            if (step("readLbus 0x20000000", readLbus(kIdRegister, &value)) == KVXIO_OK)
                std::printf("    value 0x%08" PRIX32 "\n", value);
            if (!real) {
                step("writeLbus 0x20000010 = 0x00C0FFEE", writeLbus(kScratchRegister, 0x00C0FFEE));
                value = 0;
                if (step("readLbus 0x20000010", readLbus(kScratchRegister, &value)) == KVXIO_OK)
                    std::printf("    value 0x%08" PRIX32 "%s\n", value,
                                value == 0x00C0FFEE ? " (as written)" : " (NOT as written)");
                if (value != 0x00C0FFEE)
                    ++g_failures;
            }
            deviceCommands(real);
            if (!real)
                burnDemo();
            step("closePort", closePort());
            step("isOpen after closePort", isOpen(), KVXIO_PORT_NOT_OPEN);
        }
    }
    step("uninitialize", uninitialize());
    step("isOpen after uninitialize", isOpen(), KVXIO_NOT_INITIALIZED);

    std::printf(g_failures == 0 ? "demo: every step as expected\n"
                                : "demo: %d step(s) not as expected\n",
                g_failures);
    return g_failures == 0 ? 0 : 1;
}
