// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a finished recording to the name the user chose.
//
// Within one filesystem the file is renamed over the target in one step. Across filesystems it
// is copied into a new file beside the target, flushed to disk, renamed over the target, and
// only then is the original removed. Whatever fails, an existing target stays as it was and the
// recording stays where it was.
#pragma once

#include <string>

struct TResultadoMover {
  bool Movido = false;  // the recording is at the target
  // Why the move failed; or, when it succeeded, a problem left behind (the original could not
  // be removed). Empty when all went well.
  std::string Error;
};

TResultadoMover MoverArchivo(const std::string& origen, const std::string& destino);
