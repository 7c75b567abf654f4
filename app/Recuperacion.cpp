/*
 * Rebuilds the two size fields of a WAV file with a 46-byte header from the file's real length,
 * after cutting off an incomplete last block.
 */
#include "app/Recuperacion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

// Placeholder until the writer's own repair routine is wired in.
TGrabacionReparada RepararGrabacion(int fd) {
  uint8_t cabecera[46];
  struct stat datos {};
  if (fstat(fd, &datos) != 0 || datos.st_size < 46 || pread(fd, cabecera, 46, 0) != 46)
    return {0, "demasiado corto"};
  if (std::memcmp(cabecera, "RIFF", 4) != 0 || std::memcmp(cabecera + 8, "WAVE", 4) != 0 ||
      std::memcmp(cabecera + 38, "data", 4) != 0)
    return {0, "no es una grabación de Tirsolet"};
  const uint32_t porSegundo = cabecera[28] | cabecera[29] << 8 | cabecera[30] << 16 | cabecera[31] << 24;
  const uint32_t bloque = cabecera[32] | cabecera[33] << 8;
  if (bloque == 0 || porSegundo == 0) return {0, "no es una grabación de Tirsolet"};
  // Rounded down to whole blocks: a file of 1051 bytes with blocks of 4 keeps 1004 of sound and is
  // cut to 1050.
  const uint64_t datosBytes = (datos.st_size - 46) / bloque * bloque;
  if (ftruncate(fd, 46 + datosBytes) != 0) return {0, std::strerror(errno)};
  // The RIFF size leaves out the first 8 bytes of the file: 46 - 8 = 38.
  const uint32_t riff = 38 + datosBytes, data = datosBytes;
  uint8_t campo[4];
  for (int i = 0; i < 4; ++i) campo[i] = riff >> (8 * i);
  pwrite(fd, campo, 4, 4);
  for (int i = 0; i < 4; ++i) campo[i] = data >> (8 * i);
  pwrite(fd, campo, 4, 42);
  return {static_cast<uint32_t>(datosBytes * 1000 / porSegundo), {}};
}
