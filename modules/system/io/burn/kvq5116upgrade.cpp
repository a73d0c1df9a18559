// The device side of the bridge's burn method (the upgrade protocol and the burn flow) is not
// built yet. Until it is, these operations fail, so that no burn is ever reported as done.
#include "burn/kvq5116burnimagemethod.h"

bool CKVQ5116BurnImageMethod::burn(const char *, uint32_t)
{
    log(QStringLiteral("not implement"));
    return false;
}

bool CKVQ5116BurnImageMethod::readRegister(uint32_t, uint32_t *) { return false; }

bool CKVQ5116BurnImageMethod::writeRegister(uint32_t, uint32_t) { return false; }

AArray CKVQ5116BurnImageMethod::reselectDevice(const QString &, int, int, bool) { return AArray(); }
