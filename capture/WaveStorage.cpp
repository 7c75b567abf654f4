#include "capture/WaveStorage.h"

TCustomWaveStorage::TCustomWaveStorage(TComponent* Owner) : TComponent(Owner) {}

TCustomWaveStorage::~TCustomWaveStorage() { Destroying(); }
