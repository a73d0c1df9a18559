// Operations of the port-line, register, device-command, forwarding, connect, reset and script
// groups that are not built yet: each answers with its failure value and touches nothing.
#include "facade/ioinstance.h"

int CIoInstance::enumComPorts(QStringList &) { return 0; }
int CIoInstance::getComPortList(char *) { return 0; }
bool CIoInstance::isPortOpen() { return false; }
bool CIoInstance::openPort() { return false; }
void CIoInstance::closePort() { }
void CIoInstance::purgePort() { }
void CIoInstance::purgeReceive() { }
void CIoInstance::purgeTransmit() { }
int32_t CIoInstance::getComPortNumber() { return 0; }
bool CIoInstance::isPortAvailable() { return false; }
bool CIoInstance::getRts() { return false; }
void CIoInstance::setRts(bool) { }
bool CIoInstance::getDtr() { return false; }
void CIoInstance::setDtr(bool) { }
bool CIoInstance::getCts() { return false; }
bool CIoInstance::getDsr() { return false; }
void CIoInstance::setCommBreak() { }
void CIoInstance::clearCommBreak() { }
void CIoInstance::setRtsLevel(bool, bool, uint32_t) { }
void CIoInstance::pulseRts(bool) { }
bool CIoInstance::getRtsControl() { return false; }
void CIoInstance::setRtsControl(bool) { }
bool CIoInstance::isPortOpened() { return false; }
void CIoInstance::setSerialSettings(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { }
void CIoInstance::getSerialSettings(uint32_t &, uint32_t &, uint32_t &, uint32_t &, uint32_t &, uint32_t &) { }
void CIoInstance::setBaudrate(uint32_t) { }
uint32_t CIoInstance::getBaudrate() { return 0; }
int32_t CIoInstance::getSlaveAddress() { return 0; }
uint32_t CIoInstance::getLbusPortAddr() { return 0; }
uint32_t CIoInstance::getLbusPortData() { return 0; }
bool CIoInstance::isRomConnect() { return false; }
bool CIoInstance::connectWithHwSetting(const char *) { return false; }
uint32_t CIoInstance::getRomControlCode() { return 0; }
bool CIoInstance::connectRomCode(bool, uint32_t, const char *) { return false; }
bool CIoInstance::isBootConnect() { return false; }
bool CIoInstance::connectBootCode(bool, uint32_t) { return false; }
uint32_t CIoInstance::getBootControlCode() { return 0; }
bool CIoInstance::connect(uint64_t, uint8_t) { return false; }
void CIoInstance::disconnect(int) { }
bool CIoInstance::setSlaveAddress(const uint8_t *, bool) { return false; }
bool CIoInstance::run() { return false; }
bool CIoInstance::reserved1(uint8_t, uint8_t, uint8_t *, uint32_t) { return false; }
bool CIoInstance::reserved2(uint8_t, uint8_t, uint8_t *, uint32_t) { return false; }
bool CIoInstance::sendBytes(const uint8_t *, uint32_t) { return false; }
uint32_t CIoInstance::acceptBytes(uint8_t *, uint32_t) { return 0; }
bool CIoInstance::sendWords(const uint32_t *, uint32_t) { return false; }
bool CIoInstance::acceptWords(uint32_t *, uint32_t) { return false; }
bool CIoInstance::maskWriteWords(uint32_t, const uint32_t *, const uint32_t *, uint32_t, EAccessWidth) { return false; }
bool CIoInstance::maskWriteBytes(uint32_t, const uint8_t *, const uint8_t *, uint32_t, uint32_t) { return false; }
bool CIoInstance::writeWordsI2C(uint32_t, const uint32_t *, uint32_t) { return false; }
bool CIoInstance::_BurstWriteWord(uint32_t, const uint32_t *, uint32_t, EAccessWidth) { return false; }
bool CIoInstance::_BurstWriteByte(uint32_t, const uint8_t *, uint32_t, EAccessWidth) { return false; }
bool CIoInstance::writeByte(uint32_t, uint8_t, EAccessWidth) { return false; }
bool CIoInstance::writeValue(uint32_t, uint32_t, EAccessWidth) { return false; }
bool CIoInstance::writeWord(uint32_t, uint32_t) { return false; }
bool CIoInstance::maskWriteWord(uint32_t, uint32_t, uint32_t) { return false; }
bool CIoInstance::readWordsI2C(uint32_t, uint32_t *, uint32_t) { return false; }
bool CIoInstance::_BurstReadWord(uint32_t, uint32_t *, uint32_t, EAccessWidth) { return false; }
bool CIoInstance::_BurstReadByte(uint32_t, uint8_t *, uint32_t, EAccessWidth) { return false; }
uint32_t CIoInstance::readValue(uint32_t, EAccessWidth) { return 0; }
uint32_t CIoInstance::readWord(uint32_t) { return 0; }
uint32_t CIoInstance::readRegister(uint32_t) { return 0; }
uint32_t CIoInstance::readData(uint8_t *, uint32_t) { return 0; }
bool CIoInstance::writeData(const uint8_t *, uint32_t) { return false; }
bool CIoInstance::portRead(uint32_t, uint32_t *, uint32_t, uint32_t) { return false; }
bool CIoInstance::portWrite(uint32_t, const uint32_t *, uint32_t, uint32_t) { return false; }
bool CIoInstance::readICMSram(uint32_t *, uint8_t, uint8_t, uint32_t, int32_t) { return false; }
bool CIoInstance::getICMSramInfo(uint8_t *) { return false; }
bool CIoInstance::MultiWrite(const uint32_t *, const uint32_t *, uint32_t) { return false; }
bool CIoInstance::MultiRead(const uint32_t *, uint32_t *, uint32_t) { return false; }
bool CIoInstance::readAPTable(uint32_t, uint32_t, uint8_t *) { return false; }
bool CIoInstance::writeAPTable(uint32_t, uint32_t, const uint8_t *) { return false; }
bool CIoInstance::readSystemInfo(uint8_t *, uint32_t) { return false; }
bool CIoInstance::writeICMSram(const uint32_t *, uint8_t, uint8_t, uint32_t, int32_t) { return false; }
bool CIoInstance::writeHalfWordsI2C(uint32_t, const uint16_t *, uint32_t) { return false; }
bool CIoInstance::readHalfWordsI2C(uint32_t, uint16_t *, uint32_t) { return false; }
bool CIoInstance::writeAPTableEx(uint16_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, const uint8_t *) { return false; }
bool CIoInstance::readAPTableEx(uint16_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t *) { return false; }
bool CIoInstance::_BurstReadHalfWord(uint32_t, uint16_t *, uint32_t, EAccessWidth) { return false; }
bool CIoInstance::_BurstWriteHalfWord(uint32_t, const uint16_t *, uint32_t, EAccessWidth) { return false; }
bool CIoInstance::setSystemParameterByte(uint32_t) { return false; }
bool CIoInstance::setSystemParameterByte2(uint32_t) { return false; }
std::string CIoInstance::getAllPCBNames() { return std::string(); }
std::string CIoInstance::readPCBParaValue(const std::string &) { return std::string(); }
bool CIoInstance::startPortLog(bool) { return false; }
void CIoInstance::stopPortLog() { }
bool CIoInstance::isPortLogging() { return false; }
void CIoInstance::clearPortLog() { }
void CIoInstance::exportPortLogHtml() { }
bool CIoInstance::exportPortLogHtmlChecked() { return false; }
bool CIoInstance::StartBusMonitor(const uint32_t *, uint32_t) { return false; }
bool CIoInstance::StopBusMonitor(uint32_t *, int32_t) { return false; }
bool CIoInstance::BW_Check_Start(uint32_t, uint32_t, uint32_t, const uint8_t *) { return false; }
bool CIoInstance::BW_Check_Get_Info(uint32_t, BWCheckInfo *) { return false; }
bool CIoInstance::BW_Check_Stop() { return false; }
int CIoInstance::BW_Check_Get_Status() { return 0; }
std::string CIoInstance::query_set_info(uint32_t) { return std::string(); }
int CIoInstance::runScripts(const std::vector<std::string> &, const std::vector<std::string> &, const char *, const char *, TblReportCallback) { return 0; }
int CIoInstance::resumeScripts() { return 0; }
CIoDMAStatus * CIoInstance::getDMAStatus(uint32_t, uint32_t, uint32_t) { return nullptr; }
uint32_t CIoInstance::alloc_ddr_memory(uint32_t, uint32_t *) { return 0; }
bool CIoInstance::free_ddr_memory() { return false; }
bool CIoInstance::MCMeasureRun(const uint8_t *, uint32_t) { return false; }
bool CIoInstance::sendRawCommand(const uint8_t *, uint32_t, uint8_t *, uint32_t *) { return false; }
bool CIoInstance::MCMeasureStop() { return false; }
bool CIoInstance::sendEnquiry() { return false; }
bool CIoInstance::sendEot() { return false; }
bool CIoInstance::sendStxCode07(const char *) { return false; }
bool CIoInstance::sendStxCode08(const char *) { return false; }
bool CIoInstance::sendTextCommand(const char *, uint8_t *, uint64_t) { return false; }
bool CIoInstance::request_ddr_memory(uint32_t) { return false; }
CIoDeviceInfoRecord CIoInstance::getDeviceInfoRecord() { return CIoDeviceInfoRecord(); }
bool CIoInstance::writeBitsWidth(uint32_t, uint32_t, uint32_t, uint64_t, EAccessWidth) { return false; }
int CIoInstance::runScript(const char *, const char *, const char *, TblReportCallback) { return 0; }
bool CIoInstance::copyFile(const char *, const char *) { return false; }
bool CIoInstance::CounterRun(uint8_t, uint32_t) { return false; }
bool CIoInstance::CounterGetInfo(uint64_t *, uint64_t, int64_t *) { return false; }
bool CIoInstance::CounterStop() { return false; }
uint32_t CIoInstance::getFileSize(const char *) { return 0; }
bool CIoInstance::readFile(const char *, uint32_t, uint32_t, uint8_t *) { return false; }
bool CIoInstance::writeFile(const char *, uint32_t, uint32_t, const uint8_t *) { return false; }
bool CIoInstance::readTargetWords(uint32_t, uint32_t, uint32_t *, int32_t) { return false; }
bool CIoInstance::writeTargetWords(uint32_t, uint32_t, const uint32_t *, int32_t) { return false; }
bool CIoInstance::sendFile(const char *, uint32_t, const char *) { return false; }
int32_t CIoInstance::sendTargetBytes(uint32_t, const uint8_t *, int32_t, uint8_t *) { return 0; }
bool CIoInstance::resetToStatus(const std::string &) { return false; }
bool CIoInstance::iRealOneCableRead(uint32_t, uint32_t, uint32_t *, uint32_t, uint32_t) { return false; }
bool CIoInstance::iRealOneCableWrite(uint32_t, uint32_t, const uint32_t *, uint32_t, uint32_t) { return false; }
bool CIoInstance::initParallelI2C() { return false; }
bool CIoInstance::i2cMasterWrite(uint32_t, const uint32_t *, uint32_t, EAccessWidth) { return false; }
bool CIoInstance::i2cSlaveRead(uint32_t, uint32_t *, uint32_t, EAccessWidth) { return false; }
bool CIoInstance::writeBits(uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
std::string CIoInstance::getUsbDeviceList() { return std::string(); }
int32_t CIoInstance::sendATCommand(uint32_t, const uint8_t *, uint8_t *, uint16_t, uint32_t) { return -1; }
std::string CIoInstance::queryDeviceText(int) { return std::string(); }
int32_t CIoInstance::sendI2CATCommand(uint32_t, const uint8_t *, uint8_t *, uint16_t, uint32_t) { return -1; }
bool CIoInstance::runATTextCommand(const char *, int32_t *, uint32_t *) { return false; }
bool CIoInstance::readATData(uint32_t, uint32_t, uint8_t *) { return false; }
int32_t CIoInstance::sendI2CExtraATCommand(uint32_t, const uint8_t *, uint8_t *, uint16_t, uint32_t) { return -1; }
