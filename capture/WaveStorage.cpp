// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/WaveStorage.h"

// Passes the owner to TComponent and calls Destroying() when destroyed.
TCustomWaveStorage::TCustomWaveStorage(TComponent* Owner) : TComponent(Owner) {}

TCustomWaveStorage::~TCustomWaveStorage() { Destroying(); }
