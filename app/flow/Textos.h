// SPDX-License-Identifier: GPL-3.0-or-later
// The texts that the flow shows, built from what they report; in Spanish, as the program speaks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/flow/Vista.h"

namespace textos {

inline constexpr const char* kErrorImprevisto = "Se produjo un error imprevisto...";

// The notice of a recording that stopped because its file could not grow: `error` is the system's
// reason (errno; 0 when unknown), `archivo` where the recording is.
std::string EscrituraFallida(int error, const std::string& archivo);

// One stretch of lost audio: its length and where it lies in the recording.
std::string AudioPerdido(uint32_t ms, uint32_t enMs);
// The box of lost audio: the first few stretches' lines, and how many more and how much in all.
std::string InformeAudioPerdido(const std::vector<std::string>& lineas, uint32_t totalMs);

// The box of a save that failed: `error` says which step failed and the system's reason; `codigo`
// (an errno) adds in plain words what the user can mend when the name or the folder is to blame;
// `donde` is where the recording stays.
std::string GuardadoFallido(const std::string& error, int codigo, const std::string& donde);
// The question after the save dialog that came back after a failed save was cancelled: the
// recording, kept in `donde`, goes only when the user says so.
std::string PreguntaDescartar(const std::string& donde);

// The notice of a program that runs without its single-instance guard, for `motivo`.
std::string SinGuardia(const std::string& motivo);

// The question before `nombre` (the file's name, without its folder) is replaced.
std::string PreguntaReemplazar(const std::string& nombre);

// A recording that an earlier run left unsaved, `ms` long, begun at `comienzo` (seconds since
// 1970; 0 when unknown).
std::string PreguntaInterrumpida(uint32_t ms, int64_t comienzo);
// The window of `cuantas` recordings that earlier runs left unsaved, and one row of its list.
std::string ListaInterrumpidas(size_t cuantas);
std::string FilaInterrumpida(uint32_t ms, int64_t comienzo);
// The name the save dialog proposes for a recording that an earlier run left unsaved, begun at
// `comienzo` ("Grabación 2026-12-17 22.14.05.wav"); empty when that is unknown (0).
std::string NombreInterrumpida(int64_t comienzo);
// `texto` after `informe` (what could not be recovered), a blank line between; `texto` alone
// without one.
std::string ConInforme(const std::string& informe, const std::string& texto);
// The name of a destination, as its button and the rows show it.
const char* NombreDestino(TDestino destino);

// The name a recording is saved under: `extension` is added to a name chosen without one.
std::string NombreFinal(const std::string& elegido, const std::string& extension);
// The last part of a path.
std::string NombreDeArchivo(const std::string& ruta);

}  // namespace textos
