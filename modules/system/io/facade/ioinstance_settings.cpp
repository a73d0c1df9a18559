// The facade's settings table: loading, merging, applying and saving it, the settings text,
// the port-settings JSON and the I2C bridge record; and the port naming that applying uses.
#include <QFile>
#include <QtGlobal>

#include "base/iofile.h"
#include "facade/ioinstance.h"
#include "port/port.h"
#include "protocol/protocol.h"

namespace {

// The table a value holds; an empty table for a value of any other kind.
AArray tableOf(const AArray::Value &value)
{
    return value.isTable() && value.m_table ? *value.m_table : AArray();
}

AArray groupOf(const AArray &table, const char *key) { return tableOf(table.get(key)); }

// A top-level integer setting, or `fallback` when it is missing or outside [low, high].
int settingInRange(const AArray &table, const char *key, int low, int high, int fallback)
{
    if (!table.hasKey(key))
        return fallback;
    const int v = table.get(key).toInt();
    return v < low || v > high ? fallback : v;
}

// Settings files and the rw-ctrl file are UTF-8 text under UTF-8 names.
void writeUtf8File(const std::string &path, const QString &text)
{
    if (path.empty())
        return;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(text.toUtf8());
    file.flush();
    file.close();
}

void logBadSettings(const char *where, const char *what)
{
    logCritical(QStringLiteral("[CIoInstance::%1] Wrong kind of settings value: %2")
                    .arg(QLatin1String(where), QString::fromUtf8(what)));
}

}  // namespace

void CIoInstance::putSetting(const char *group, const char *key, const AArray::Value &value)
{
    if (!key || !(value.isBool() || value.isInt() || value.isString()))
        return;
    if (!group) {
        m_settings[key] = value;
        return;
    }
    if (!m_settings.get(group).isTable())
        m_settings[group] = AArray::Value(AArray());
    m_settings[group][key] = value;
}

void CIoInstance::setSetting(const std::string &key, const std::string &text)
{
    m_settings[key] = AArray::Value(text);
}

bool CIoInstance::applySettingsGuarded(const char *where, const AArray *restore)
{
    // A nested apply (a setter's re-apply inside an outer one) lets the throw reach the outer
    // guard, which knows what to put back.
    if (m_applyDepth > 0) {
        applySettings();
        return true;
    }
    ++m_applyDepth;
    try {
        applySettings();
    } catch (const char *what) {
        --m_applyDepth;
        logBadSettings(where, what);
        if (restore)
            m_settings = *restore;
        return false;
    } catch (...) {
        --m_applyDepth;
        logBadSettings(where, "unknown");
        if (restore)
            m_settings = *restore;
        return false;
    }
    --m_applyDepth;
    return true;
}

void CIoInstance::applySettings()
{
    setConnectType(EConnectType(settingInRange(m_settings, "connect", 0, 12, 0)));

    const AArray serial = groupOf(m_settings, "serialport");
    if (m_settings.get("serialport").isTable() && serial.hasKey("port-name")) {
        const std::string name = serial.get("port-name").toStdString();
        setPortName(name.c_str());
    } else {
        if (!m_settings.get("serialport").isTable())
            m_settings["serialport"] = AArray::Value(AArray());
        setComPort(1);
    }

    setBridgeChip(static_cast<uint32_t>(settingInRange(m_settings, "bridge_chip", 0, 5, 0)));

    if (!m_settings.get("serialport").isTable())
        m_settings["serialport"] = AArray::Value(AArray());
    mergePortSettings(AArray::toJson(groupOf(m_settings, "serialport")).toUtf8().constData());

    int status = settingInRange(m_settings, "chip_status", 0, 15, 0);
    if (m_pIoConfig) {
        const auto served = [this](int s) {
            const int p = static_cast<int>(
                m_pIoConfig->protocolType(m_chipId, EConnectType(m_connectType), EChipStatus(s)));
            return p >= 0 && p <= 36;
        };
        if (!served(status)) {
            for (int s = 0; s <= 36; ++s) {
                if (served(s)) {
                    status = s;
                    break;
                }
            }
        }
    }
    if (!m_settings.hasKey("chip_status") || m_settings.get("chip_status").toInt() != status)
        m_settings["chip_status"] = AArray::Value(status);
    setChipStatus(EChipStatus(status));

    if (m_settings.hasKey("auto_connect"))
        setAutoConnect(m_settings.get("auto_connect").toBool());
    if (m_settings.hasKey("auto_stop_run"))
        setAutoStopRun(m_settings.get("auto_stop_run").toBool());

    if (m_port) {
        m_port->setSettings(m_settings);
        m_settings = AArray::merge(m_settings, m_port->settings());
    }

    if (!m_protocol)
        return;

    if (m_pIoConfig) {
        const CBootcodeInfo boot = m_pIoConfig->bootcodeInfo();
        setBootControlCode(static_cast<uint32_t>(boot.ctrl_code) & 0xFF);
        AArray bootGroup;
        bootGroup.set("ack", boot.ack_string.c_str());
        m_settings.set("boot", bootGroup);
        const CRomcodeInfo rom = m_pIoConfig->romcodeInfo();
        AArray romGroup;
        romGroup.set("control-code", static_cast<int>(static_cast<uint32_t>(rom.ctrl_code) & 0xFF));
        m_settings.set("rom", romGroup);
    }
    if (!m_protocol)
        return;

    if (m_connectType == CONNECT_TYPE_USB_UVC_EX) {
        m_protocol->setSendPacketSize(8192);
        m_protocol->setRunningAccess(true);
    } else {
        m_protocol->setSendPacketSize(512);
    }

    m_protocol->configure(m_settings);
    m_settings = AArray::merge(m_settings, m_protocol->getConfig());
}

bool CIoInstance::loadSettingsFile(const char *path)
{
    const std::string previousFile = m_settingsFile;
    m_settingsFile = path ? path : "";
    const AArray file = AArray::fromJsonFile(QString::fromStdString(m_settingsFile));
    const AArray before = m_settings;
    m_settings = AArray::merge(m_settings, file);
    if (applySettingsGuarded("loadSettingsFile", &before))
        return true;
    // The file was not taken, so it is not the one to save to either: saving the restored
    // settings into it would overwrite the caller's file with settings it never held.
    m_settingsFile = previousFile;
    return false;
}

int CIoInstance::loadRwCtrlFile(const char *path)
{
    m_rwCtrlFile = path ? path : "";
    const AArray file = AArray::fromJsonFile(QString::fromStdString(m_rwCtrlFile));
    const AArray::Value group = file.get("rw-ctrl");
    m_settings.set("rw-ctrl", group.isTable() ? tableOf(group) : file);
    return 1;
}

void CIoInstance::saveRwCtrl()
{
    writeUtf8File(m_rwCtrlFile, AArray::toJson(groupOf(m_settings, "rw-ctrl")));
}

void CIoInstance::saveSettings()
{
    AArray copy = m_settings;
    if (copy.get("serial_i2c").isTable() && copy["serial_i2c"].m_table->hasKey("i2c-enable"))
        copy["serial_i2c"]["i2c-enable"] = AArray::Value(false);
    copy.erase("rw-ctrl");
    writeUtf8File(m_settingsFile, AArray::toJson(copy));
}

std::string CIoInstance::getSettingsText()
{
    const AArray copy = m_settings;
    return AArray::toJson(copy).toUtf8().toStdString();
}

int CIoInstance::loadSettingsText(const std::string &text)
{
    const AArray parsed = AArray::fromJson(QString::fromStdString(text));
    const AArray before = m_settings;
    const auto mergeGroup = [this](const char *key, const AArray &overlay) {
        m_settings.set(key, AArray::merge(groupOf(m_settings, key), overlay));
    };
    try {
        if (parsed.hasKey("rw-ctrl")) {
            AArray group = groupOf(parsed, "rw-ctrl");
            if (group.get("rw-ctrl").isTable())
                group = groupOf(group, "rw-ctrl");
            mergeGroup("rw-ctrl", group);
            saveRwCtrl();
        }
        if (parsed.hasKey("i2c"))
            mergeGroup("i2c", groupOf(parsed, "i2c"));
        if (parsed.hasKey("paral_i2c"))
            mergeGroup("paral_i2c", groupOf(parsed, "paral_i2c"));
        if (parsed.hasKey("u2r_workaround"))
            m_u2rWorkaround = parsed.get("u2r_workaround").toBool();
        if (parsed.hasKey("serialport") && m_settings.hasKey("serialport"))
            mergeGroup("serialport", groupOf(parsed, "serialport"));
    } catch (const char *what) {
        logBadSettings("loadSettingsText", what);
        m_settings = before;
        if (parsed.hasKey("rw-ctrl"))
            saveRwCtrl();
        return 1;
    }
    // When the apply fails the settings go back as they were, and so does the rw-ctrl file.
    if (!applySettingsGuarded("loadSettingsText", &before) && parsed.hasKey("rw-ctrl"))
        saveRwCtrl();
    return 1;
}

void CIoInstance::mergePortSettings(const char *json)
{
    const AArray t = AArray::fromJson(QString::fromUtf8(json ? json : ""));
    if (m_settings.hasKey("serialport"))
        m_settings.set("serialport", AArray::merge(groupOf(m_settings, "serialport"), t));
    else
        m_settings.set("serialport", t);
    if (m_port)
        m_port->setSettings(t);
}

std::string CIoInstance::getPortSettings()
{
    // Without a port there are no port settings to show: the JSON text of an empty table.
    const AArray group = m_port ? groupOf(m_port->settings(), "serialport") : AArray();
    return AArray::toJson(group).toUtf8().toStdString();
}

void CIoInstance::setI2CBridgeSettings(const CI2CBridgeSettings &settings)
{
    if (!m_protocol)
        return;
    AArray table;
    table.set("master-id", static_cast<int>(settings.masterId));
    table.set("device-id", static_cast<int>(settings.deviceId));
    table.set("sub-address-len", static_cast<int>(settings.subAddressLen));
    table.set("i2c-base-addr", static_cast<int>(settings.i2cBaseAddr));
    table.set("i2c-sum", static_cast<int>(settings.i2cSum));
    table.set("i2c-start-num", static_cast<int>(settings.i2cStartNum));
    table.set("i2c-enable", settings.i2cEnable);
    m_protocol->configure(table);
}

CI2CBridgeSettings CIoInstance::getI2CBridgeSettings()
{
    CI2CBridgeSettings record;
    if (!m_protocol)
        return record;
    const AArray::Value group = m_protocol->getConfig().get("serial_i2c");
    if (group.isNil() || !group.isTable())
        return record;
    const AArray &g = *group.m_table;
    if (g.hasKey("master-id"))
        record.masterId = static_cast<uint8_t>(g.get("master-id").toUInt());
    if (g.hasKey("device-id"))
        record.deviceId = static_cast<uint8_t>(g.get("device-id").toUInt());
    if (g.hasKey("sub-address-len"))
        record.subAddressLen = static_cast<uint8_t>(g.get("sub-address-len").toUInt());
    if (g.hasKey("i2c-base-addr"))
        record.i2cBaseAddr = g.get("i2c-base-addr").toUInt();
    if (g.hasKey("i2c-enable"))
        record.i2cEnable = g.get("i2c-enable").toUInt() != 0;
    if (g.hasKey("i2c-sum"))
        record.i2cSum = g.get("i2c-sum").toUInt();
    if (g.hasKey("i2c-start-num"))
        record.i2cStartNum = g.get("i2c-start-num").toUInt();
    return record;
}

void CIoInstance::setComPort(uint32_t number)
{
    setPortName(("COM" + std::to_string(number)).c_str());
}

void CIoInstance::setPortName(const char *name)
{
    if (!requirePort())
        return;
    const std::string wanted = name ? name : "";
    if (getPortName() == wanted)
        return;
    AArray inner;
    inner.set("port-name", wanted.c_str());
    AArray table;
    table.set("serialport", inner);
    m_port->setSettings(table);
    putSetting("serialport", "port-name", AArray::Value(wanted));
}

std::string CIoInstance::getPortName()
{
    if (!requirePort())
        return std::string();
    const AArray settings = m_port->settings();
    const AArray group =
        settings.get("serialport").isTable() ? groupOf(settings, "serialport") : settings;
    return group.hasKey("port-name") ? group.get("port-name").toStdString() : std::string();
}

void CIoInstance::setRomControlCode(uint32_t code)
{
    if (!requirePort() || !m_protocol)
        return;
    AArray table;
    table.set("control-code", static_cast<int>(code & 0xFF));
    m_protocol->configure(table);
}

void CIoInstance::setBootControlCode(uint32_t code) { setRomControlCode(code); }
