// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary file of a recording: <temporary directory>/<n>.wav with n drawn from 0 to 999.
// The file is created exclusively and readable by its owner only, so that a file or a link that
// somebody left under the drawn name is never followed, emptied or overwritten: that name is
// drawn again.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

class ETemporalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user's temporary directory: $TMPDIR, else /tmp; without a trailing slash.
std::string DirectorioTemporal();

// Draws a number from 0 to 999, reseeding the generator from a clock before the draw.
int SortearNumeroTemporal();

// How many names are drawn before giving up.
constexpr int kIntentosTemporal = 200;

// Creates an empty file <directorio>/<n>.wav for a new recording (mode 0600) and returns its
// path. A name that exists is drawn again. Throws ETemporalError, naming the directory and the
// system's reason, when the file cannot be created or no free name was drawn in
// kIntentosTemporal tries.
std::string CrearArchivoTemporal(const std::string& directorio,
                                 const std::function<int()>& sortear = SortearNumeroTemporal);
