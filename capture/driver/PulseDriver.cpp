#include "capture/driver/DriverSelection.h"

std::shared_ptr<TWaveInDriver> CreatePulseWaveInDriver() { return nullptr; }
