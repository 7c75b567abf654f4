// SPDX-License-Identifier: GPL-3.0-or-later
// The texts that the flow shows, built from what they report; in Spanish, as the program speaks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace textos {

inline constexpr const char* kErrorImprevisto = "Se produjo un error imprevisto...";

// The notice of a recording that stopped because its file could not grow: `error` is the system's
// reason (errno; 0 when unknown), `archivo` where the recording is.
std::string EscrituraFallida(int error, const std::string& archivo);

// One stretch of lost audio: its length and where it lies in the recording.
std::string AudioPerdido(uint32_t ms, uint32_t enMs);
// The box of lost audio: the first few stretches' lines, and how many more and how much in all.
std::string InformeAudioPerdido(const std::vector<std::string>& lineas, uint32_t totalMs);

// The question before `nombre` (the file's name, without its folder) is replaced.
std::string PreguntaReemplazar(const std::string& nombre);

// A recording that an earlier run left unsaved, `ms` long.
std::string PreguntaInterrumpida(uint32_t ms);

// The name a recording is saved under: `extension` is added to a name chosen without one.
std::string NombreFinal(const std::string& elegido, const std::string& extension);
// The last part of a path.
std::string NombreDeArchivo(const std::string& ruta);

}  // namespace textos
