// Repairs a recording that an earlier run left unfinished, so that it can be offered again.
#pragma once

#include <cstdint>
#include <string>

struct TGrabacionReparada {
  uint32_t Milisegundos = 0;  // how long the repaired recording is
  std::string Error;          // why it is not a recording that can be repaired; empty when it is
};

// `fd`: the file, open for reading and writing. On success the file is a valid WAV of the whole
// blocks it holds; on failure it is left as it was.
TGrabacionReparada RepararGrabacion(int fd);
