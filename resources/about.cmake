# SPDX-License-Identifier: GPL-3.0-or-later
# Texts and links of the about box, chosen when the program is built:
#   cmake -DTIRSOLET_ABOUT_AUTHOR="..." -DTIRSOLET_ABOUT_WEB_URL=https://... build/dev
# The defaults name nobody and point at the reserved .example domain.

set(TIRSOLET_ABOUT_AUTHOR "Equipo de Tirsolet" CACHE STRING
    "About box: the author text")
set(TIRSOLET_ABOUT_WEB_TEXT "tirsolet.example" CACHE STRING
    "About box: the text of the web link")
set(TIRSOLET_ABOUT_WEB_URL "https://tirsolet.example/" CACHE STRING
    "About box: the web page that the web link opens (http or https)")
set(TIRSOLET_ABOUT_MAIL_TEXT "autor@tirsolet.example" CACHE STRING
    "About box: the text of the e-mail link")
set(TIRSOLET_ABOUT_MAIL_URL "mailto:autor@tirsolet.example" CACHE STRING
    "About box: the mailto: address that the e-mail link opens")

if(NOT TIRSOLET_ABOUT_WEB_URL MATCHES "^https?://[^ ]+$")
  message(FATAL_ERROR "TIRSOLET_ABOUT_WEB_URL must be an http:// or https:// address, "
                      "not \"${TIRSOLET_ABOUT_WEB_URL}\"")
endif()
if(NOT TIRSOLET_ABOUT_MAIL_URL MATCHES "^mailto:[^ ]+$")
  message(FATAL_ERROR "TIRSOLET_ABOUT_MAIL_URL must be a mailto: address, "
                      "not \"${TIRSOLET_ABOUT_MAIL_URL}\"")
endif()

# Each setting as a C++ string literal (UTF-8), quotes and backslashes escaped.
function(_tirsolet_cxx_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

_tirsolet_cxx_literal(_about_name "${PROJECT_NAME}")
_tirsolet_cxx_literal(_about_version "${PROJECT_VERSION}")
_tirsolet_cxx_literal(_about_author "${TIRSOLET_ABOUT_AUTHOR}")
_tirsolet_cxx_literal(_about_web_text "${TIRSOLET_ABOUT_WEB_TEXT}")
_tirsolet_cxx_literal(_about_web_url "${TIRSOLET_ABOUT_WEB_URL}")
_tirsolet_cxx_literal(_about_mail_text "${TIRSOLET_ABOUT_MAIL_TEXT}")
_tirsolet_cxx_literal(_about_mail_url "${TIRSOLET_ABOUT_MAIL_URL}")

file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/AcercadeTextos.h @ONLY CONTENT
"// Generated from resources/about.cmake: the texts and links of the about box.
#pragma once

namespace AcercadeTextos {
inline constexpr const char* kPrograma = @_about_name@;
inline constexpr const char* kVersion = @_about_version@;
inline constexpr const char* kAutor = @_about_author@;
inline constexpr const char* kTextoWeb = @_about_web_text@;
inline constexpr const char* kDestinoWeb = @_about_web_url@;
inline constexpr const char* kTextoCorreo = @_about_mail_text@;
inline constexpr const char* kDestinoCorreo = @_about_mail_url@;
}  // namespace AcercadeTextos
")
