// SPDX-License-Identifier: GPL-3.0-or-later
// The storage component a recorder can name through its Stock property. No class of the system
// stores anything through it yet; the recorder only keeps a reference to one and lets go of it
// when the storage is destroyed.
#pragma once

#include "capture/Component.h"

class TCustomWaveStorage : public TComponent {
 public:
  explicit TCustomWaveStorage(TComponent* Owner = nullptr);
  ~TCustomWaveStorage() override;
};
