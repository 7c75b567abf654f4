#include "capture/driver/DriverSelection.h"

std::shared_ptr<TWaveInDriver> CreateSimulatedWaveInDriver() { return nullptr; }
